#pragma once
// The screen's beat: instants one refresh period apart, counted from one origin for
// the whole program, so that everything paced by the screen (the engine's states, the
// repaints) falls on the same instants and the window wakes once a frame for all of it.
class QScreen;

class FrameBeat {
public:
    // The refresh period of screen (60 Hz when it says nothing useful), in nanoseconds.
    static long long PeriodNs(const QScreen* screen);
    // Milliseconds to the next beat, rounded up. 0 while now is within graceNs after a
    // beat: whatever that beat's work brings can still go with it.
    static int MsToNext(const QScreen* screen, long long graceNs = 0);
};
