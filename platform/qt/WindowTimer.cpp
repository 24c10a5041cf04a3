#include "platform/qt/WindowTimer.h"

#include "platform/qt/FrameBeat.h"
#include "platform/qt/WindowMessageEvent.h"

#include <QGuiApplication>
#include <QWidget>

WindowTimer::WindowTimer(QObject* window, unsigned id) : m_window(window), m_id(id) {}

void WindowTimer::Start(unsigned milliseconds) {
    m_intervalNs = static_cast<long long>(milliseconds) * 1'000'000;
    m_dueNs = FrameBeat::NowNs() + m_intervalNs;
    m_running = true;
    Arm();
}

void WindowTimer::Stop() {
    m_running = false; // a beat already asked for finds nothing to do
}

void WindowTimer::Arm() {
    const QWidget* widget = m_window && m_window->isWidgetType()
                                ? static_cast<const QWidget*>(m_window.data())
                                : nullptr;
    FrameBeat::ScheduleAt(
        this, [this] { Tick(); }, widget ? widget->screen() : QGuiApplication::primaryScreen(),
        m_dueNs);
}

void WindowTimer::Tick() {
    if (!m_running || !m_window)
        return;
    const long long now = FrameBeat::NowNs();
    if (now < m_dueNs) { // a beat asked for by an earlier start
        Arm();
        return;
    }
    const QPointer<WindowTimer> self(this);
    if (m_aroundTick) {
        m_aroundTick();
        // What that handled may have stopped or restarted the timer.
        if (!self || !Running() || now < m_dueNs)
            return;
    }
    m_dueNs += m_intervalNs;
    if (m_dueNs <= now)
        m_dueNs = now + m_intervalNs;
    // Armed first: the window may stop or restart the timer while it handles the tick.
    Arm();
    SendWindowMessage(m_window, WM_TIMER, m_id, 0);
    if (self && m_aroundTick)
        m_aroundTick();
}
