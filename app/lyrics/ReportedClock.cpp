/*
 * Keeps the played time moving between position reports: after a report of 5000 ms while running,
 * a read 40 ms later gives 5040.
 */
#include "app/lyrics/ReportedClock.h"

ReportedClock::ReportedClock(std::function<Clock::time_point()> now)
    : m_now(now ? std::move(now) : [] { return Clock::now(); }), m_at(m_now()) {}

void ReportedClock::Report(double positionMs, bool running) {
    m_positionMs = positionMs;
    m_running = running;
    m_at = m_now();
}

double ReportedClock::PlayedMs() const {
    if (!m_running)
        return m_positionMs;
    return m_positionMs + std::chrono::duration<double, std::milli>(m_now() - m_at).count();
}
