#pragma once
// The vocal-cancelling filter, on one block of interleaved 16-bit little-endian PCM:
//
//   in ──► bass: moving average of each channel over the bass ring (half the mean)
//      ──► centre C = (L·WL + R·WR) / (WL + WR)
//      ──► L' = clamp(trunc(L − C·gL) + bassL·B),  R' likewise
//      ──► volume: trunc(x·V), limited to 32677 / −32678
//
// The bass ring is shared by every engine of the program (BassRing.h). Nothing here
// allocates: the block's own centre and bass buffers receive the intermediate values.
#include "FilterSettings.h"

#include <cstdint>

namespace VocalFilter {

// Saturates to the signed 16-bit range.
constexpr int Clamp16(int value) {
    return value > 32767 ? 32767 : value < -32768 ? -32768 : value;
}

// Unsigned 8-bit samples to signed 16-bit: (b − 128) × 256 for each of count bytes.
void Widen8(const std::uint8_t* src, std::uint8_t* dst, unsigned count);

// The centre-cancel stage on length bytes of out, in place.
void CancelCentre(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre,
                  std::uint8_t* bass, unsigned length);

// The volume stage on length bytes of out, in place.
void ApplyVolume(float volume, std::uint8_t* out, unsigned length);

// Both stages as the switches of p select them.
void Process(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre, std::uint8_t* bass,
             unsigned length);

} // namespace VocalFilter
