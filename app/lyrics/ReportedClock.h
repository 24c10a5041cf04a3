#pragma once
// A lyrics clock driven by position reports: between reports it runs on from the
// last one by the monotonic clock while playing, so the words move smoothly however
// seldom the reports come; paused or stopped, it stays where it was put.
#include "app/lyrics/LyricsClock.h"

#include <chrono>
#include <functional>

class ReportedClock : public LyricsClock {
public:
    using Clock = std::chrono::steady_clock;

    // now defaults to the steady clock; tests pass their own.
    explicit ReportedClock(std::function<Clock::time_point()> now = nullptr);

    // The song was at positionMs just now; running says whether it goes on.
    void Report(double positionMs, bool running);
    double PlayedMs() const override;
    bool IsRunning() const { return m_running; }

private:
    std::function<Clock::time_point()> m_now;
    double m_positionMs = 0;
    Clock::time_point m_at;
    bool m_running = false;
};
