#pragma once
// The screen's beat: instants one refresh period apart, counted from one origin for
// the whole program, and one timer that calls everything waiting for the next of them
// (the engine's states, the repaints, the lyrics' animation) together, so that the
// window wakes once a frame for all of it.
#include <functional>

class QObject;
class QScreen;

class FrameBeat {
public:
    // Calls call once, on the thread of the program's event loop, at the next beat of
    // screen's refresh period (60 Hz when it says nothing useful), or at once while now
    // is within graceNs after a beat: whatever that beat's work brings can still go with
    // it. One call waits per receiver: asking again before it is made changes nothing.
    // Nothing is called once receiver is gone.
    static void Schedule(QObject* receiver, std::function<void()> call, const QScreen* screen,
                         long long graceNs = 0);
    // The same, at the first beat at or after dueNs on NowNs()'s clock.
    static void ScheduleAt(QObject* receiver, std::function<void()> call, const QScreen* screen,
                           long long dueNs);
    // The beat's clock: std::chrono::steady_clock in nanoseconds, the clock on which
    // the sound devices say when a block was heard.
    static long long NowNs();
};
