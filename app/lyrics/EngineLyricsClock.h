#pragma once
// The lyrics window's clock in the player: the engine's played clock, read at the
// moment the window asks.
#include "app/lyrics/LyricsClock.h"
#include "engine/PlayedClock.h"

class EngineLyricsClock : public LyricsClock {
public:
    explicit EngineLyricsClock(const PlayedClock& clock) : m_clock(clock) {}
    double PlayedMs() const override { return m_clock.HeardMs(PlayedFrames::NowNs()); }

private:
    const PlayedClock& m_clock;
};
