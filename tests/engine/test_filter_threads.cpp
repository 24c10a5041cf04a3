#include "engine/BassHistory.h"
#include "engine/PlayFileThread.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The window's thread writes settings with no lock while another thread filters
// blocks; each field must be read whole (ThreadSanitizer checks this build), and no
// mix of old and new values may break the filter.
TEST(FilterThreads, SettingsChangeWhileBlocksAreFiltered) {
    RecordingUi ui;
    TempDir dir;
    WriteFile(dir.Path("in.wav"), Wav16(std::vector<std::int16_t>(4096, 0)));
    BassHistory history;
    PlayFileThread engine(history);
    ASSERT_TRUE(engine.OpenWav(dir.Path("in.wav")));

    std::atomic<bool> stop{false};
    std::thread window([&] {
        // The sliders' values, the pan slider jumping from end to end among them.
        for (int k = 0; !stop.load(); ++k) {
            const int pan = (k % 3) * 50;
            engine.SetLeftPanWeight(pan);
            engine.SetRightPanWeight(100 - pan);
            engine.SetBassWindow(2 * (50 + (k * 37) % 201));
            engine.SetBassOn(k & 1);
            engine.SetVolume(float(k % 101) / 25.0f);
            engine.SetCancelOn((k & 2) ? true : false);
            engine.SetVolumeOn((k & 4) ? true : false);
        }
    });

    const unsigned size = engine.BufferSize();
    // Half a second at the least, and on until blocks enough were processed however
    // slowly a busy machine lets this thread run (within a generous bound).
    const auto start = std::chrono::steady_clock::now();
    int blocks = 0;
    bool indexSound = true;
    const auto running = [&] {
        const auto took = std::chrono::steady_clock::now() - start;
        return took < std::chrono::milliseconds(500) ||
               (blocks <= 10 && took < std::chrono::seconds(120));
    };
    while (running()) {
        std::uint8_t* out = engine.OutBuffer(blocks % PlayFileThread::BLOCK_COUNT);
        for (unsigned i = 0; i < size; ++i)
            out[i] = std::uint8_t(i * 7 + blocks);
        engine.ProcessDecodedBlock(blocks % PlayFileThread::BLOCK_COUNT, size);
        indexSound = indexSound && history.Index() % 2 == 0 && history.Index() >= 0 &&
                     history.Index() < BassHistory::kSize;
        ++blocks;
    }
    stop = true;
    window.join();
    EXPECT_TRUE(indexSound);
    EXPECT_GT(blocks, 10);
}

} // namespace
