#pragma once
// A window's timer: sends WM_TIMER with its id to the window every interval, on the
// screen's beat. A tick falls on the first frame at or after its time, where the
// repaint it brings would be shown anyway, so a timer never wakes the window apart
// from its frames; the ticks keep their interval on average, and a tick missed while
// the window was busy is not made up.
#include "platform/WinTypes.h"

#include <QObject>
#include <QPointer>

#include <functional>

class WindowTimer : public QObject {
public:
    WindowTimer(QObject* window, unsigned id);

    // (Re)starts from now; 0 ms ticks once a frame.
    void Start(unsigned milliseconds);
    void Stop();
    bool Running() const { return m_running && m_window; }
    // When the next tick is due, on FrameBeat's clock.
    long long DueNs() const { return m_dueNs; }
    // Called just before and just after each tick is sent, so that what else was due
    // in the same frame is handled in the order of its time around the tick.
    void SetAroundTick(std::function<void()> around) { m_aroundTick = std::move(around); }

private:
    void Arm();
    void Tick();

    QPointer<QObject> m_window;
    const unsigned m_id;
    long long m_intervalNs = 0;
    long long m_dueNs = 0;
    bool m_running = false;
    std::function<void()> m_aroundTick;
};
