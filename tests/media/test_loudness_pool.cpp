// The loudness pool: many songs on several workers at the lowest priority, outcomes
// in the order given whatever order they finish in, a bad file failing alone, and a
// cancel reaching every worker.
#include "media/LoudnessPool.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>
#include <thread>

namespace {

// Samples are interleaved left and right with the same value, hence 2 * frames entries. One step
// of i is 1/44100 s of a 1 kHz sine, and an amplitude up to 32767 still fits 16 bits after
// rounding.
std::vector<std::int16_t> Tone(double amplitude, std::size_t frames) {
    std::vector<std::int16_t> s(2 * frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] =
            std::int16_t(std::lround(amplitude * std::sin(2 * M_PI * 1000 * double(i) / 44100)));
    return s;
}

TEST(LoudnessPool, MeasuresEverySongInOrderOnSeveralWorkersAndWritesNothing) {
    TempDir dir;
    std::vector<std::string> paths;
    // With the same 1 kHz sine in both channels, the loudness in LUFS comes out close to the peak
    // level in dBFS: song 0 peaks at 32767 * 10^(-10/20), about 10362, and should measure near
    // -10, song 8 near -18.
    for (int i = 0; i < 9; ++i) {
        paths.push_back(dir.Path("song" + std::to_string(i) + ".wav"));
        // Each a different level: the outcome's figures must be its own song's.
        WriteFile(paths.back(), Wav16(Tone(32767.0 * std::pow(10.0, -(10.0 + i) / 20), 44100)));
    }
    // The missing file takes index 4, so songs 4 to 8 move to indices 5 to 9.
    paths.insert(paths.begin() + 4, dir.Path("missing.wav"));
    const auto before =
        std::set<std::filesystem::path>(std::filesystem::directory_iterator(dir.Dir()), {});

    std::mutex seenLock;
    std::set<std::size_t> seen;
    std::atomic<int> inside{0};
    bool overlapped = false;
    const auto outcomes =
        LoudnessPool::MeasureAll(paths, 3, {}, [&](std::size_t i, const LoudnessOutcome&) {
            // fetch_add returns the count before this call, so a nonzero value means another
            // callback has not left yet.
            overlapped = overlapped || inside.fetch_add(1) != 0;
            {
                std::lock_guard lock(seenLock);
                EXPECT_TRUE(seen.insert(i).second) << i;
            }
            inside.fetch_sub(1);
        });
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(seen.size(), paths.size());
    ASSERT_EQ(outcomes.size(), paths.size());
    // level advances for measured songs alone and so lags i by one past the gap: i = 5 still
    // expects -14.
    for (std::size_t i = 0, level = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(outcomes[i].path, paths[i]);
        if (i == 4) {
            EXPECT_EQ(outcomes[i].result.kind, ErrorKind::CannotOpen);
            continue;
        }
        ASSERT_TRUE(outcomes[i].result) << outcomes[i].result.reason;
        EXPECT_NEAR(outcomes[i].figures.integratedLufs, -(10.0 + double(level++)), 0.5);
    }
    EXPECT_EQ(std::set<std::filesystem::path>(std::filesystem::directory_iterator(dir.Dir()), {}),
              before);
}

TEST(LoudnessPool, ACancelStopsEveryWorker) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back(dir.Path("s" + std::to_string(i) + ".wav"));
        WriteFile(paths.back(), Wav16(Tone(3000, 44100 * 20)));
    }
    std::atomic<bool> cancel{false};
    std::atomic<int> reported{0};
    // The callback writes cancel while other threads may be polling it, so the flag is atomic.
    const auto outcomes = LoudnessPool::MeasureAll(
        paths, 4, [&] { return cancel.load(); },
        [&](std::size_t, const LoudnessOutcome&) {
            // Cancelled as soon as the first song is in.
            reported.fetch_add(1);
            cancel = true;
        });
    int interrupted = 0, measured = 0;
    for (const LoudnessOutcome& o : outcomes) {
        if (o.result.kind == ErrorKind::Interrupted)
            ++interrupted;
        else if (o.result)
            ++measured;
    }
    // Songs given up by the cancel are reported too.
    EXPECT_EQ(reported.load(), 12);
    EXPECT_GE(measured, 1);
    // The workers' songs under way when the cancel came, at most, were finished.
    EXPECT_LE(measured, 4);
    // An outcome that failed for another reason would leave this sum short.
    EXPECT_EQ(interrupted + measured, 12);
}

TEST(LoudnessPool, WorkersRunAtTheLowestPriority) {
    bool lowered = false;
    int policy = -1;
    // The scheduling policy belongs to a thread, so a throwaway one is lowered and the test runner
    // keeps its own. The join has to come before the locals are read.
    std::thread([&] {
        lowered = LoudnessPool::LowerThisThread();
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
    }).join();
    EXPECT_TRUE(lowered);
    EXPECT_EQ(policy, SCHED_IDLE);
}

} // namespace
