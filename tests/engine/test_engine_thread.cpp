// The engine's thread: its loop, its end and its priority.
#include "engine/EngineThread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

class Counter : public EngineThread {
public:
    ~Counter() override { EndThread(); }
    std::vector<std::int64_t> seen; // written by the thread only, read after EndThread

protected:
    void OnBlockPlayed(const BlockPlayed& report) override { seen.push_back(report.heardNs); }
};

BlockPlayed Report(std::int64_t n) {
    BlockPlayed report;
    report.heardNs = n;
    return report;
}

TEST(EngineThread, DeliversInOrderAndEndsAfterTheQueuedMessages) {
    Counter thread;
    EXPECT_FALSE(thread.PostBlockPlayed(Report(0))) << "no thread yet";
    ASSERT_TRUE(thread.CreateThread());
    EXPECT_TRUE(thread.SetThreadPriority(EngineThread::Priority::TimeCritical));
    // More than the queue holds: posters wait for room rather than lose messages.
    for (std::int64_t i = 0; i < 10000; ++i)
        ASSERT_TRUE(thread.PostBlockPlayed(Report(i)));
    thread.EndThread();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.PostBlockPlayed(Report(0)));
    std::vector<std::int64_t> expected;
    for (std::int64_t i = 0; i < 10000; ++i)
        expected.push_back(i);
    EXPECT_EQ(thread.seen, expected);
    // A thread can be started again after it ended, and delivers again.
    ASSERT_TRUE(thread.CreateThread());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.SetThreadPriority(EngineThread::Priority::Normal));
    EXPECT_STREQ(thread.PriorityName(), "normal");
    ASSERT_TRUE(thread.PostBlockPlayed(Report(-1)));
    thread.EndThread();
    ASSERT_EQ(thread.seen.size(), 10001u);
    EXPECT_EQ(thread.seen.back(), -1);
}

} // namespace
