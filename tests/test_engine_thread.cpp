// The engine's thread: its loop, its end and its priority.
#include "EngineThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

class Counter : public EngineThread {
public:
    ~Counter() override { EndThread(); }
    std::vector<WPARAM> seen; // written by the thread only, read after EndThread
    std::atomic<int> exits{0};

protected:
    bool OnThreadMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message != MM_WOM_DONE)
            return false;
        seen.push_back(wParam);
        return true;
    }
    int ExitInstance() override {
        ++exits;
        return 0;
    }
};

TEST(EngineThread, DeliversInOrderAndEndsAfterTheQueuedMessages) {
    Counter thread;
    EXPECT_FALSE(thread.PostThreadMessage(MM_WOM_DONE, 0, 0)) << "no thread yet";
    ASSERT_TRUE(thread.CreateThread());
    EXPECT_TRUE(thread.SetThreadPriority(THREAD_PRIORITY_TIME_CRITICAL));
    // More than the queue holds: posters wait for room rather than lose messages.
    for (WPARAM i = 0; i < 10000; ++i)
        ASSERT_TRUE(thread.PostThreadMessage(i % 3 ? MM_WOM_DONE : MM_WOM_OPEN, i, 0));
    thread.EndThread();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.PostThreadMessage(MM_WOM_DONE, 0, 0));
    EXPECT_EQ(thread.exits, 1);
    std::vector<WPARAM> expected;
    for (WPARAM i = 0; i < 10000; ++i)
        if (i % 3)
            expected.push_back(i);
    EXPECT_EQ(thread.seen, expected);
    // A thread can be started again after it ended.
    ASSERT_TRUE(thread.CreateThread());
    EXPECT_TRUE(thread.IsRunning());
}

} // namespace
