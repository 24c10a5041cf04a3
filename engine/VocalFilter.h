#pragma once
// The vocal-cancelling filter, on one block of 16-bit frames (left, right):
//
//   in ──► bass: moving average of each channel over the bass ring (half the mean)
//      ──► centre C = (L·WL + R·WR) / (WL + WR)
//      ──► L' = clamp(trunc(L − C·gL) + bassL·B),  R' likewise
//      ──► volume: trunc(x·V), limited to 32677 / −32678
//
// The bass ring is the caller's BassHistory, which every call updates. Nothing here
// allocates: the block's own centre and bass buffers receive the intermediate values.
// The out, centre and bass buffers of one call are distinct, each at least frames
// frames long. Nothing beyond them is read or written.
//
// A block that ends in half a frame (a mono stream's odd sample count) is the whole
// frames, then ProcessHalfFrame() for the last sample: that frame still goes into the
// bass ring, as every frame's pair does, with its missing right sample taken as 0.
#include "engine/BassHistory.h"
#include "engine/FilterSettings.h"

#include <cstdint>

namespace VocalFilter {

// Saturates to the signed 16-bit range.
constexpr int Clamp16(int value) {
    return value > 32767 ? 32767 : value < -32768 ? -32768 : value;
}

// Truncating division by a divisor that stays fixed for a whole block, done as a
// multiplication and a shift by kShift. The constructor proves the short form exact
// for every numerator of magnitude up to limit, or else keeps to the plain division
// (see Exact()). The caller guarantees |x| <= limit; a divisor of 0 is the caller's
// fault, as with `/`.
//
// The proof: for 0 <= a <= limit write a = q·d + r with 0 <= r < d, and take
// m = ceil(2^s / d) and e = m·d − 2^s, so 0 <= e < d. Then
//     a·m / 2^s = q + (r + a·e / 2^s) / d,
// and when limit·e < 2^s the bracket lies in [r, r + 1), inside [0, d), so
// floor(a·m / 2^s) = q exactly. The constructor also makes sure that limit·m does not
// wrap in 64 bits. The sign is taken off before and put back after, which gives the
// truncation toward zero of `/`.
template <int kShift> class ExactDivider {
    static_assert(kShift > 0 && kShift <= 62);

public:
    ExactDivider(std::int64_t divisor, std::uint64_t limit) : m_divisor(divisor) {
        constexpr std::uint64_t twoS = std::uint64_t(1) << kShift;
        if (divisor < 1 || limit == 0 || limit >= (std::uint64_t(1) << 62))
            return;
        const auto d = std::uint64_t(divisor);
        const std::uint64_t m = (twoS - 1) / d + 1;
        const std::uint64_t e = m * d - twoS; // m·d <= 2^s + d − 1: no wrap
        if (limit > ~std::uint64_t(0) / m)
            return;
        if (e != 0 && limit > (twoS - 1) / e)
            return;
        m_multiplier = m;
        m_exact = true;
    }

    bool Exact() const { return m_exact; }

    std::int64_t operator()(std::int64_t x) const { return m_exact ? Fast(x) : x / m_divisor; }

    // The short form alone: only when Exact().
    std::int64_t Fast(std::int64_t x) const {
        const std::int64_t sign = x >> 63; // 0 or −1
        const auto a = std::uint64_t((x ^ sign) - sign);
        const auto q = std::int64_t((a * m_multiplier) >> kShift);
        return (q ^ sign) - sign;
    }

private:
    std::int64_t m_divisor;
    std::uint64_t m_multiplier = 0;
    bool m_exact = false;
};

// The bass sums (at most 250 samples, below 2^23) by windows up to 500, and the pan
// numerators by weight sums up to about 65 000.
using BassDivider = ExactDivider<40>;
using PanDivider = ExactDivider<47>;

// The implementations of the frame loops. Every one gives the same results bit for bit;
// the functions below without a kernel run BestKernel(), and tests run each one.
//   Portable: plain C++ for any processor.
//   Sse2:     four frames at a time in 128-bit vectors (every x86-64 has SSE2);
//   Avx2:     eight frames at a time in 256-bit vectors, where the processor has AVX2.
// The vector kernels take settings outside their proven ranges to the portable loops.
enum class Kernel { Portable, Sse2, Avx2 };
bool KernelSupported(Kernel kernel);
Kernel BestKernel();

// The centre-cancel stage on frames of out, in place. Updates the history.
void CancelCentre(const FilterParams& p, BassHistory& history, std::int16_t* out,
                  std::int16_t* centre, std::int16_t* bass, unsigned frames);

// The volume stage on frames of out, in place.
void ApplyVolume(float volume, std::int16_t* out, unsigned frames);
// The same on a count of samples, odd or not: the stage takes each sample by itself.
void ApplyVolumeToSamples(float volume, std::int16_t* out, unsigned samples);

// Both stages as the switches of p select them; with both on, the volume is applied in
// the same loop as the last pass of the centre cancel.
void Process(const FilterParams& p, BassHistory& history, std::int16_t* out, std::int16_t* centre,
             std::int16_t* bass, unsigned frames);
// The same with a chosen kernel; one the machine does not support runs as Portable.
void Process(const FilterParams& p, BassHistory& history, std::int16_t* out, std::int16_t* centre,
             std::int16_t* bass, unsigned frames, Kernel kernel);

// The half frame at the end of a block: the frame (*left, 0) as Process() takes it, of
// which only the left words are written back (left, and with the cancel on, centre and
// bass). A null left is a frame cut inside its first sample: (0, 0) goes into the ring
// and nothing is written.
void ProcessHalfFrame(const FilterParams& p, BassHistory& history, std::int16_t* left,
                      std::int16_t* centre, std::int16_t* bass);
void ProcessHalfFrame(const FilterParams& p, BassHistory& history, std::int16_t* left,
                      std::int16_t* centre, std::int16_t* bass, Kernel kernel);

} // namespace VocalFilter
