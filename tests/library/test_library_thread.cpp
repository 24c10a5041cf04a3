// A scan on a worker thread with its own connection while the caller reads the same
// database, cancelled part-way: what was read stays, nothing is removed, and the next
// scan completes.
#include "library/LibraryDatabase.h"
#include "library/LibraryScanner.h"
#include "tests/library/LibraryFiles.h"
#include "tests/support/TestFiles.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

TEST(LibraryThread, CancelsABackgroundScanAndResumesLater) {
    TempDir dir;
    const std::string songs = dir.Path("songs");
    fs::create_directories(songs);
    constexpr int kSongs = 300;
    WriteMp3(songs + "/first.mp3");
    for (int i = 1; i < kSongs; ++i)
        fs::create_hard_link(songs + "/first.mp3",
                             songs + "/Singer " + std::to_string(i) + " - Song.mp3");
    const std::string dbPath = dir.Path("library.sqlite");
    LibraryDatabase reader;
    ASSERT_TRUE(reader.Open(dbPath).ok());
    ASSERT_TRUE(reader.AddFolder(songs).ok());

    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t done = 0;
    std::atomic<bool> cancel{false};
    LibraryResult result;
    ScanReport report;
    std::thread worker([&] {
        LibraryDatabase db;
        result = db.Open(dbPath);
        if (!result)
            return;
        LibraryScanner scanner(db);
        result = scanner.Scan(
            {}, report,
            [&](const ScanProgress& p) {
                std::unique_lock<std::mutex> lock(mutex);
                done = p.filesDone;
                changed.notify_all();
                // Held at the 100th file until the caller has asked it to stop, so that
                // the stop lands in the middle however the threads are scheduled.
                if (p.filesDone == 100)
                    changed.wait_for(lock, std::chrono::seconds(120),
                                     [&] { return cancel.load(); });
            },
            [&] { return cancel.load(); });
        std::lock_guard<std::mutex> lock(mutex);
        done = -1;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120),
                                     [&] { return done >= 100 || done < 0; }));
    }
    // The window keeps reading while the scan runs.
    EXPECT_LE(reader.Search("singer").size(), static_cast<std::size_t>(kSongs));
    {
        std::lock_guard<std::mutex> lock(mutex);
        cancel = true;
        changed.notify_all();
    }
    worker.join();
    ASSERT_EQ(result.kind, LibraryErrorKind::Cancelled) << result.reason;
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.removed, 0);
    const std::int64_t kept = reader.SongCount();
    EXPECT_EQ(kept, 100);

    LibraryScanner scanner(reader);
    ASSERT_TRUE(scanner.Scan({}, report).ok());
    EXPECT_EQ(report.unchanged, kept);
    EXPECT_EQ(reader.SongCount(), kSongs);
}
