#pragma once
// The program-wide history of the bass moving average: the most recent samples, left
// and right interleaved. Shared by every engine object and never cleared by them.
//
// Written and read only by the thread that filters a block; the two engines never
// filter at the same time (the export closes the playing engine first), so nothing
// here is locked.
#include <cstdint>

constexpr int BASS_RING_SIZE = 500;

extern std::int32_t g_bassRing[BASS_RING_SIZE];
extern std::int16_t g_bassRingIndex;

// Running sums of the ring over the places [0, window): left samples at the even
// places, right samples at the odd ones. They let the filter update the moving
// average in constant time per frame; the filter rebuilds them whenever the window
// it is given differs from window (0: not built).
struct BassRingSums {
    int window = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
};
extern BassRingSums g_bassRingSums;

// Empties the history, as at program start (the command-line tool does this before
// each file, so that no output depends on the files processed before it).
void ClearBassRing();
