#pragma once
// The SSE2 pieces that the AVX2 kernels use too: each kernel file compiles its own copy
// (internal linkage, see VocalFilterScalar.h), so that in the AVX2 file they become AVX
// code: legacy SSE code between AVX code costs dearly on some processors.
#include "engine/VocalFilterScalar.h"

#include <emmintrin.h>

namespace {

// Truncating division of four int32 lanes by a Reciprocal: |x| through the multiplier,
// the sign put back. The even lanes' products come out whole in their 64-bit halves; the
// odd lanes' are shifted 32 bits less, leaving the quotient in the upper 32 bits.
// kShift32: the Reciprocal's shift is 32, and the shifts take an immediate count (a
// count in a register costs an extra shuffle-port operation on many processors).
template <bool kShift32> struct Sse2Divider {
    __m128i multiplier, shift, shiftLess32, high;

    explicit Sse2Divider(const Reciprocal& r)
        : multiplier(_mm_set1_epi32(int(r.multiplier))), shift(_mm_cvtsi32_si128(r.shift)),
          shiftLess32(_mm_cvtsi32_si128(r.shift - 32)), high(_mm_set_epi32(-1, 0, -1, 0)) {}

    __m128i operator()(__m128i x) const {
        const __m128i sign = _mm_srai_epi32(x, 31);
        const __m128i a = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
        const __m128i even = _mm_mul_epu32(a, multiplier);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), multiplier);
        const __m128i q = kShift32
                              ? _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, high))
                              : _mm_or_si128(_mm_srl_epi64(even, shift),
                                             _mm_and_si128(_mm_srl_epi64(odd, shiftLess32), high));
        return _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
    }
};

inline __m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// BassRunPortable four frames at a time. A vector holds two frames (L, R, L, R as int32);
// the differences are summed up within it by adding it shifted by one frame, and the
// sum before the vector (carry, in both frame places) is added to that.
// packs_epi32 saturates to 16 bits, which is Clamp16. A last pair of frames takes one
// vector, a last single frame the portable loop.
// The AVX2 loop ends with this, always inlined.
[[gnu::always_inline]] inline void BassRunSse2Body(const std::int16_t* out, std::int16_t* bass,
                                                   std::int32_t* ring, unsigned frames,
                                                   const Reciprocal& r, std::int32_t& sumL,
                                                   std::int32_t& sumR) {
    const Sse2Divider<true> divide(r); // BassPass makes sure of the shift
    __m128i carry = _mm_set_epi32(sumR, sumL, sumR, sumL);
    unsigned k = 0;
    for (; k + 4 <= frames; k += 4) {
        const __m128i x = Load(out + 2 * k);
        const __m128i newA = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
        const __m128i newB = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
        std::int32_t* const place = ring + 2 * k;
        const __m128i dA = _mm_sub_epi32(newA, Load(place));
        const __m128i dB = _mm_sub_epi32(newB, Load(place + 4));
        Store(place, newA);
        Store(place + 4, newB);
        const __m128i pA = _mm_add_epi32(dA, _mm_slli_si128(dA, 8));
        const __m128i pB = _mm_add_epi32(dB, _mm_slli_si128(dB, 8));
        const __m128i totalA = _mm_shuffle_epi32(pA, _MM_SHUFFLE(3, 2, 3, 2));
        const __m128i totalB = _mm_shuffle_epi32(pB, _MM_SHUFFLE(3, 2, 3, 2));
        const __m128i sA = _mm_add_epi32(carry, pA);
        const __m128i sB = _mm_add_epi32(_mm_add_epi32(carry, totalA), pB);
        carry = _mm_add_epi32(carry, _mm_add_epi32(totalA, totalB));
        Store(bass + 2 * k, _mm_packs_epi32(divide(sA), divide(sB)));
    }
    if (k + 2 <= frames) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + 2 * k));
        const __m128i next = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
        std::int32_t* const place = ring + 2 * k;
        const __m128i d = _mm_sub_epi32(next, Load(place));
        Store(place, next);
        const __m128i sums = _mm_add_epi32(carry, _mm_add_epi32(d, _mm_slli_si128(d, 8)));
        carry = _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 2, 3, 2));
        const __m128i q = divide(sums);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bass + 2 * k), _mm_packs_epi32(q, q));
        k += 2;
    }
    sumL = _mm_cvtsi128_si32(carry);
    sumR = _mm_cvtsi128_si32(_mm_srli_si128(carry, 4));
    BassRunPortable(out + 2 * k, bass + 2 * k, ring + 2 * k, frames - k, r, sumL, sumR);
}

// How the vector centre passes divide: equal weights W need no divider, since
// (L·W + R·W) / (2W) is exactly trunc((L + R) / 2); other weights take the Reciprocal's.
enum class Division { Halve, Shift32, AnyShift };

inline Division DivisionFor(const VocalFilterKernels::Centre& s, const Reciprocal& r) {
    return s.wl == s.wr ? Division::Halve : r.shift == 32 ? Division::Shift32 : Division::AnyShift;
}

} // namespace
