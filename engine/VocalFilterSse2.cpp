// The SSE2 kernels: four frames a vector (every x86-64 has SSE2). Compiled with -msse2.
#include "engine/VocalFilterSse2.h"
#include "engine/VocalFilterKernels.h"

namespace {

// The volume stage on eight samples: products in double as in FastVolume (exact, and
// below 2^31 in magnitude for |V| <= kMaxFastVolume, so cvttpd truncates them as the
// scalar conversion does); packs_epi32 saturates to 16 bits, inside which the volume
// limits are applied: limiting a saturated value equals limiting the value itself.
struct Sse2Volume {
    __m128d volume;
    __m128i upper = _mm_set1_epi16(32677), lower = _mm_set1_epi16(-32678);

    explicit Sse2Volume(double v) : volume(_mm_set1_pd(v)) {}

    __m128i Pair(__m128i x) const { // samples 0 and 1 of x, as int32 in the low half
        return _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(x), volume));
    }
    __m128i Four(__m128i x) const {
        return _mm_unpacklo_epi64(Pair(x), Pair(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 2, 3, 2))));
    }
    __m128i operator()(__m128i samples) const {
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(samples, samples), 16);
        const __m128i t = _mm_packs_epi32(Four(lo), Four(hi));
        return _mm_min_epi16(_mm_max_epi16(t, lower), upper);
    }
};

// The constants of the vector centre pass (VectorCentreApplies holds).
struct Sse2Centre {
    Division division;
    __m128i weights;
    Sse2Divider<true> divide32;
    Sse2Divider<false> divide;
    __m128i bassMask;
    __m128i low16 = _mm_set1_epi32(0xFFFF);

    Sse2Centre(const VocalFilterKernels::Centre& s, const Reciprocal& r)
        : division(DivisionFor(s, r)),
          weights(division == Division::Halve ? _mm_set1_epi16(1)
                                              : _mm_set1_epi32(int(s.wr << 16 | s.wl))),
          divide32(r), divide(r), bassMask(_mm_set1_epi32(s.bassOn ? -1 : 0)) {}
};

// Passes 2 and 3 (and the volume stage) on four frames a vector, with unit cancel gains:
// C = (L·WL + R·WR) / (WL + WR); L' = Clamp16(L − C + bassL·B), R' likewise. C lies
// between L and R, so its low 16 bits are C; the centre buffer's right-sample words are
// kept. Returns the frames done, a multiple of 4; the caller does the rest.
template <Division kDivision, bool kVolume>
unsigned CentreRunSse2(const Sse2Centre& c, const Sse2Volume& volume, std::int16_t* out,
                       std::int16_t* centre, const std::int16_t* bass, unsigned frames) {
    unsigned f = 0;
    for (; f + 4 <= frames; f += 4) {
        const unsigned o = 2 * f;
        const __m128i x = Load(out + o);
        const __m128i num = _mm_madd_epi16(x, c.weights);
        __m128i ctr;
        if constexpr (kDivision == Division::Halve) // L + R, truncated toward zero
            ctr = _mm_srai_epi32(_mm_sub_epi32(num, _mm_srai_epi32(num, 31)), 1);
        else if constexpr (kDivision == Division::Shift32)
            ctr = c.divide32(num);
        else
            ctr = c.divide(num);
        Store(centre + o, _mm_or_si128(_mm_andnot_si128(c.low16, Load(centre + o)),
                                       _mm_and_si128(ctr, c.low16)));

        const __m128i b = Load(bass + o);
        const __m128i bassL = _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(b, 16), 16), c.bassMask);
        const __m128i bassR = _mm_and_si128(_mm_srai_epi32(b, 16), c.bassMask);
        const __m128i l = _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
        const __m128i r = _mm_srai_epi32(x, 16);
        const __m128i outL = _mm_add_epi32(_mm_sub_epi32(l, ctr), bassL);
        const __m128i outR = _mm_add_epi32(_mm_sub_epi32(r, ctr), bassR);
        const __m128i lr = _mm_packs_epi32(outL, outR); // Clamp16: L0..L3, R0..R3
        __m128i y = _mm_unpacklo_epi16(lr, _mm_unpackhi_epi64(lr, lr));
        if constexpr (kVolume)
            y = volume(y);
        Store(out + o, y);
    }
    return f;
}

template <bool kVolume>
unsigned CentreRun(const VocalFilterKernels::Centre& s, const Reciprocal& r, std::int16_t* out,
                   std::int16_t* centre, const std::int16_t* bass, unsigned frames) {
    const Sse2Centre c(s, r);
    const Sse2Volume volume(s.volume);
    switch (c.division) {
    case Division::Halve:
        return CentreRunSse2<Division::Halve, kVolume>(c, volume, out, centre, bass, frames);
    case Division::Shift32:
        return CentreRunSse2<Division::Shift32, kVolume>(c, volume, out, centre, bass, frames);
    case Division::AnyShift:
        break;
    }
    return CentreRunSse2<Division::AnyShift, kVolume>(c, volume, out, centre, bass, frames);
}

} // namespace

namespace VocalFilterKernels {

void BassRunSse2(const std::int16_t* out, std::int16_t* bass, std::int32_t* ring, unsigned frames,
                 Magic divisor, std::int32_t& sumL, std::int32_t& sumR) {
    BassRunSse2Body(out, bass, ring, frames, Reciprocal(divisor), sumL, sumR);
}

unsigned CentreRunSse2(const Centre& s, Magic pan, bool volume, std::int16_t* out,
                       std::int16_t* centre, const std::int16_t* bass, unsigned frames) {
    const Reciprocal r(pan);
    return volume ? CentreRun<true>(s, r, out, centre, bass, frames)
                  : CentreRun<false>(s, r, out, centre, bass, frames);
}

unsigned VolumeRunSse2(double volume, std::int16_t* out, unsigned frames) {
    const Sse2Volume scale(volume);
    unsigned f = 0;
    for (; f + 4 <= frames; f += 4)
        Store(out + 2 * f, scale(Load(out + 2 * f)));
    return f;
}

} // namespace VocalFilterKernels
