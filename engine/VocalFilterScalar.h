#pragma once
// The scalar arithmetic that every kernel of the vocal filter shares: sample access,
// the 16-bit clamp, the vector kernels' divisions by multiplication (Reciprocal) and
// the portable bass run, which also finishes the vector runs.
//
// Internal linkage on purpose: each kernel file is compiled with its own target flags
// and includes this, and one shared (inline, external) copy could carry one file's
// instructions (AVX2, say) into a path that runs on any processor. For the same
// reason the vector kernel files call no inline function of the standard library.
#include "engine/VocalFilterKernels.h"

#include <cstdint>
#include <cstring>

namespace {

inline std::int16_t Get(const std::int16_t* p) {
    return *p;
}

inline void Put(std::int16_t* p, std::int64_t v) {
    *p = static_cast<std::int16_t>(v);
}

inline std::int64_t Clamp16(std::int64_t value) {
    return value < -32768 ? -32768 : value > 32767 ? 32767 : value;
}

// Truncating division of the vector kernels: a multiplier m < 2^32 and a shift s in
// [32, 63] with floor(a·m / 2^s) = floor(a / d) for 0 <= a <= limit, by the argument at
// ExactDivider (m = ceil(2^s / d), e = m·d − 2^s, limit·e < 2^s), found once per block.
// limit < 2^32 keeps a·m below 2^64 and the quotient below 2^32.
struct Reciprocal {
    std::uint32_t multiplier = 0;
    int shift = 0;
    bool ok = false;

    Reciprocal(std::int64_t divisor, std::uint64_t limit) {
        if (divisor < 1 || limit >= (std::uint64_t(1) << 32))
            return;
        const auto d = std::uint64_t(divisor);
        for (int s = 32; s < 64; ++s) {
            const std::uint64_t twoS = std::uint64_t(1) << s;
            const std::uint64_t m = (twoS - 1) / d + 1;
            if (m > 0xFFFFFFFFu)
                return; // m only grows with s
            const std::uint64_t e = m * d - twoS;
            if (e == 0 || limit <= (twoS - 1) / e) {
                multiplier = std::uint32_t(m);
                shift = s;
                ok = true;
                return;
            }
        }
    }

    // What a vector kernel is given, and takes back for its scalar tail.
    explicit Reciprocal(VocalFilterKernels::Magic m)
        : multiplier(m.multiplier), shift(m.shift), ok(true) {}
    VocalFilterKernels::Magic Magic() const { return {multiplier, shift}; }

    std::int64_t operator()(std::int64_t x) const {
        const std::int64_t sign = x >> 63;
        const auto a = std::uint64_t((x ^ sign) - sign);
        const auto q = std::int64_t((a * multiplier) >> shift);
        return (q ^ sign) - sign;
    }
};

// One run of frames whose ring places [0, 2·frames) from ring on are distinct and lie
// inside the window: each sum after a frame is the sum before the run plus the
// differences new − old of the run's frames so far.
template <class Divide>
void BassRunPortable(const std::int16_t* out, std::int16_t* bass, std::int32_t* ring,
                     unsigned frames, const Divide& divide, std::int32_t& sumL,
                     std::int32_t& sumR) {
    std::int32_t l = sumL, r = sumR;
    for (unsigned k = 0; k < frames; ++k) {
        const int newL = Get(out + 2 * k), newR = Get(out + 2 * k + 1);
        l += newL - ring[2 * k];
        r += newR - ring[2 * k + 1];
        ring[2 * k] = newL;
        ring[2 * k + 1] = newR;
        Put(bass + 2 * k, Clamp16(divide(l)));
        Put(bass + 2 * k + 1, Clamp16(divide(r)));
    }
    sumL = l;
    sumR = r;
}

} // namespace
