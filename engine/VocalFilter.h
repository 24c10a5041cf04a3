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
// The out, centre and bass buffers of one call are distinct, each at least length bytes.
//
// A block whose length is not a multiple of four ends in an incomplete frame. That
// frame is still visited (its pair goes into the bass ring, as every frame's does),
// with a sample whose two bytes do not both lie below length taken as 0; only the
// complete words below length are written back, in every buffer. Nothing at or beyond
// length is read or written.
#include "FilterSettings.h"

#include <cstdint>

namespace VocalFilter {

// Saturates to the signed 16-bit range.
constexpr int Clamp16(int value) {
    return value > 32767 ? 32767 : value < -32768 ? -32768 : value;
}

// Truncating division by a divisor that stays fixed for a whole block, done as a
// multiplication and a shift. The constructor proves the short form exact for every
// numerator of magnitude up to limit, or else keeps to the plain division (see Exact()).
// The caller guarantees |x| <= limit; a divisor of 0 is the caller's fault, as with `/`.
class ExactDivider {
public:
    ExactDivider(std::int64_t divisor, std::uint64_t limit);

    bool Exact() const { return m_exact; }

    std::int64_t operator()(std::int64_t x) const {
        if (!m_exact)
            return x / m_divisor;
        const std::uint64_t a = x < 0 ? 0 - std::uint64_t(x) : std::uint64_t(x);
        const auto q = std::int64_t((a * m_multiplier) >> m_shift);
        return x < 0 ? -q : q;
    }

private:
    std::int64_t m_divisor;
    std::uint64_t m_multiplier = 0;
    int m_shift = 0;
    bool m_exact = false;
};

// Unsigned 8-bit samples to signed 16-bit: (b − 128) × 256 for each of count bytes.
void Widen8(const std::uint8_t* src, std::uint8_t* dst, unsigned count);

// The centre-cancel stage on length bytes of out, in place. Updates the bass ring.
void CancelCentre(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre,
                  std::uint8_t* bass, unsigned length);

// The volume stage on length bytes of out, in place.
void ApplyVolume(float volume, std::uint8_t* out, unsigned length);

// Both stages as the switches of p select them; with both on, one pass over the block.
void Process(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre, std::uint8_t* bass,
             unsigned length);

} // namespace VocalFilter
