#pragma once
// The program-wide history of the bass moving average: the most recent samples, left
// and right interleaved. Shared by every engine object and never cleared by them.
#include <cstdint>

constexpr int BASS_RING_SIZE = 500;

extern std::int32_t g_bassRing[BASS_RING_SIZE];
extern std::int16_t g_bassRingIndex;

// Empties the history, as at program start (the command-line tool does this before
// each file, so that no output depends on the files processed before it).
void ClearBassRing();
