/*
 * Defines the one shared bass ring and empties it.
 */
#include "BassRing.h"

#include <algorithm>
#include <iterator>

std::int32_t g_bassRing[BASS_RING_SIZE] = {};
std::int16_t g_bassRingIndex = 0;
BassRingSums g_bassRingSums;

void ClearBassRing() {
    std::fill(std::begin(g_bassRing), std::end(g_bassRing), 0);
    g_bassRingIndex = 0;
    // Sums left from the old samples would not match the zeroed ring.
    g_bassRingSums = BassRingSums{};
}
