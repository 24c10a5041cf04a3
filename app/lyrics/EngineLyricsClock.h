#pragma once
// The lyrics window's clock in the player: the engine's played clock, read at the
// moment the window asks.
#include "app/lyrics/LyricsClock.h"
#include "engine/PlayedClock.h"

class EngineLyricsClock : public LyricsClock {
public:
    explicit EngineLyricsClock(const PlayedClock& clock) : m_clock(clock) {}
    double PlayedMs() const override { return m_clock.HeardMs(PlayedFrames::NowNs()) + m_leadMs; }
    // Words and graphics drawn this much ahead of the sound, for a television that
    // shows them that much late.
    void SetLeadMs(int ms) { m_leadMs = ms; }

private:
    const PlayedClock& m_clock;
    int m_leadMs = 0;
};
