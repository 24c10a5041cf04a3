#pragma once
// The time in the song that the lyrics window shows, read once a frame. Whoever
// knows the played time implements it: the engine's played-sample count in the
// player, a clock set by hand in tests.
class LyricsClock {
public:
    virtual ~LyricsClock() = default;
    // Milliseconds of the song being heard now.
    virtual double PlayedMs() const = 0;
};
