// The library's background work as the window starts it: scans on their own thread
// with their own connection, a scan asked for while one runs taken up after it, and
// the folders followed, so that a song written in or deleted is in the database or
// gone without any scan being asked for. Every wait is for the end being told.
#include "app/window/FolderFollower.h"
#include "app/window/LibraryTasks.h"
#include "library/LibraryDatabase.h"
#include "media/Lyrics.h"
#include "media/TagReader.h"
#include "tests/library/LibraryFiles.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

bool SpinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

struct LibraryTasksTest : ::testing::Test {
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "karaphon-library-tasks-tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
    void SetUp() override { ASSERT_TRUE(db.Open(dir.Path("library.sqlite")).ok()); }
    bool Has(const std::string& title) const {
        for (const LibrarySong& s : db.Search(title))
            if (s.title == title)
                return true;
        return false;
    }

    TempDir dir;
    LibraryDatabase db; // the reader's connection, as the window's
};

} // namespace

TEST_F(LibraryTasksTest, AScanAskedForWhileOneRunsIsDoneAfterIt) {
    const std::string a = dir.Path("a"), b = dir.Path("b");
    fs::create_directories(a);
    fs::create_directories(b);
    for (int i = 0; i < 40; ++i)
        WriteMp3(a + "/ABBA - Song " + std::to_string(i) + ".mp3");
    WriteMp3(b + "/Queen - Later.mp3");
    ASSERT_TRUE(db.AddFolder(a).ok());
    ASSERT_TRUE(db.AddFolder(b).ok());
    LibraryTasks tasks(dir.Path("library.sqlite"));
    int finished = 0;
    QObject::connect(&tasks, &LibraryTasks::Finished,
                     [&](const ScanReport& report, const QString& failure) {
                         EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
                         EXPECT_FALSE(report.cancelled);
                         ++finished;
                     });
    tasks.Scan({fs::canonical(a).string()});
    tasks.Scan({fs::canonical(b).string()}); // while the first runs
    ASSERT_TRUE(SpinUntil([&] { return finished >= 1 && !tasks.Running(); }));
    EXPECT_TRUE(Has("Song 39"));
    EXPECT_TRUE(Has("Later"));
    EXPECT_EQ(db.SongCount(), 41);
    // And the loudness of all of them, measured behind the scans.
    EXPECT_TRUE(db.SongsWithoutLoudness().empty());
}

TEST_F(LibraryTasksTest, FollowedFoldersBringSongsInAndTakeThemOut) {
    const std::string songs = dir.Path("songs");
    fs::create_directories(songs);
    ASSERT_TRUE(db.AddFolder(songs).ok());
    LibraryTasks tasks(dir.Path("library.sqlite"));
    FolderFollower follower;
    ASSERT_TRUE(follower.Available());
    int finished = 0;
    QObject::connect(&tasks, &LibraryTasks::Finished, [&] { ++finished; });
    QObject::connect(&follower, &FolderFollower::FoldersChanged, [&](const QStringList& folders) {
        std::vector<std::string> local;
        for (const QString& f : folders)
            local.push_back(f.toStdString());
        tasks.Scan(local);
    });
    follower.SetFolders(db.Folders());
    // A song written, one moved in from outside, and a folder made with one in it.
    WriteMp3(songs + "/ABBA - Written.mp3");
    WriteMp3(dir.Path("Queen - Moved.mp3"));
    fs::rename(dir.Path("Queen - Moved.mp3"), songs + "/Queen - Moved.mp3");
    fs::create_directories(songs + "/new");
    WriteMp3(songs + "/new/Adele - Deeper.mp3");
    ASSERT_TRUE(SpinUntil([&] { return Has("Written") && Has("Moved") && Has("Deeper"); }));
    // Deleted and moved out: gone.
    fs::remove(songs + "/ABBA - Written.mp3");
    fs::rename(songs + "/new/Adele - Deeper.mp3", dir.Path("Adele - Deeper.mp3"));
    ASSERT_TRUE(SpinUntil([&] { return !Has("Written") && !Has("Deeper"); }));
    EXPECT_TRUE(Has("Moved"));
    ASSERT_TRUE(SpinUntil([&] { return !tasks.Running(); }));
    EXPECT_GT(finished, 0);
}

// Playing a song reads its tags; that is no change of its folder. Events come in order,
// so a change made after the read is reported with whatever the read caused.
TEST_F(LibraryTasksTest, ReadingASongsTagsIsNoChangeOfItsFolder) {
    const std::string played = dir.Path("played"), other = dir.Path("other");
    fs::create_directories(played);
    fs::create_directories(other);
    WriteMp3(played + "/ABBA - Waterloo.mp3");
    TagMp3(played + "/ABBA - Waterloo.mp3", "ABBA", "Waterloo");
    FolderFollower follower;
    ASSERT_TRUE(follower.Available());
    QStringList reported;
    QObject::connect(&follower, &FolderFollower::FoldersChanged,
                     [&](const QStringList& folders) { reported += folders; });
    follower.SetFolders({played, other});
    Lyrics tags;
    ASSERT_TRUE(TagReader::Read(played + "/ABBA - Waterloo.mp3", tags));
    EXPECT_EQ(tags.title, "Waterloo");
    WriteMp3(other + "/Queen - Later.mp3");
    ASSERT_TRUE(SpinUntil([&] { return reported.contains(QString::fromStdString(other)); }));
    EXPECT_EQ(reported.join(' ').toStdString(), other);
}
