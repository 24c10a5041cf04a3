// The AVX2 kernels: eight frames a vector. Compiled with -mavx2 and called only where
// the processor has AVX2 (VocalFilter::KernelSupported), so the program still runs on
// any x86-64.
#include "engine/VocalFilterKernels.h"
#include "engine/VocalFilterSse2.h"

#include <immintrin.h>

namespace {

// Sse2Divider on eight lanes; abs and sign do the sign handling (x = 0 gives q = 0).
template <bool kShift32> struct Avx2Divider {
    __m256i multiplier;
    // The srl intrinsics take one count for all lanes from a 128-bit register. With r.shift in
    // [32, 63], shiftLess32 lies in 0 to 31.
    __m128i shift, shiftLess32;

    explicit Avx2Divider(const Reciprocal& r)
        : multiplier(_mm256_set1_epi32(int(r.multiplier))), shift(_mm_cvtsi32_si128(r.shift)),
          shiftLess32(_mm_cvtsi32_si128(r.shift - 32)) {}

    __m256i operator()(__m256i x) const {
        const __m256i a = _mm256_abs_epi32(x);
        const __m256i even = _mm256_mul_epu32(a, multiplier);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), multiplier);
        // Mask 0xAA takes the upper half of each 64-bit lane from the odd products, so their
        // leftover low bits drop out without the mask Sse2Divider needs.
        const __m256i q = kShift32 ? _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA)
                                   : _mm256_blend_epi32(_mm256_srl_epi64(even, shift),
                                                        _mm256_srl_epi64(odd, shiftLess32), 0xAA);
        // Negates the lanes where x is negative: with a divisor of 4, x = -7 gives a = 7, q = 1
        // and the result -1.
        return _mm256_sign_epi32(q, x);
    }
};

__m256i Load256(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
void Store256(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// Sums up the four frames of a vector (L, R, L, R, ... as int32): within each 128-bit
// half by adding it shifted by one frame, then the low half's last frame into the high
// half.
__m256i PrefixSum4(__m256i d) {
    // For frame differences d0 to d3 this gives d0, d0+d1 | d2, d2+d3, because the byte shift does
    // not cross the 128-bit halves.
    const __m256i t = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
    const __m256i last = _mm256_shuffle_epi32(t, _MM_SHUFFLE(3, 2, 3, 2));
    // Selector 0x08 zeroes the low half and puts the low half of last, d0+d1 in both frame places,
    // into the high half, which becomes d0+d1+d2, d0+d1+d2+d3.
    return _mm256_add_epi32(t, _mm256_permute2x128_si256(last, last, 0x08));
}

// BassRunSse2 eight frames at a time, four frames a vector.
void BassRun(const std::int16_t* out, std::int16_t* bass, std::int32_t* ring, unsigned frames,
             const Reciprocal& r, std::int32_t& sumL, std::int32_t& sumR) {
    // Uses only the multiplier and takes the shift as 32; a divisor with any other shift would
    // give wrong quotients here.
    const Avx2Divider<true> divide(r);
    const __m256i lastFrame = _mm256_set_epi32(7, 6, 7, 6, 7, 6, 7, 6);
    // Holds the sums before the current eight frames, repeated in all four frame places so that it
    // adds to each prefix sum directly.
    __m256i carry = _mm256_set_epi32(sumR, sumL, sumR, sumL, sumR, sumL, sumR, sumL);
    unsigned k = 0;
    for (; k + 8 <= frames; k += 8) {
        const __m256i newA = _mm256_cvtepi16_epi32(Load(out + 2 * k));
        const __m256i newB = _mm256_cvtepi16_epi32(Load(out + 2 * k + 8));
        std::int32_t* const place = ring + 2 * k;
        // The old ring values must be read before the stores below replace them with the new
        // samples.
        const __m256i dA = _mm256_sub_epi32(newA, Load256(place));
        const __m256i dB = _mm256_sub_epi32(newB, Load256(place + 8));
        Store256(place, newA);
        Store256(place + 8, newB);
        const __m256i pA = PrefixSum4(dA), pB = PrefixSum4(dB);
        const __m256i totalA = _mm256_permutevar8x32_epi32(pA, lastFrame);
        const __m256i totalB = _mm256_permutevar8x32_epi32(pB, lastFrame);
        const __m256i sA = _mm256_add_epi32(carry, pA);
        // Frames 4 to 7 also need the whole of frames 0 to 3, which pA holds in its last frame and
        // totalA spreads over every place.
        const __m256i sB = _mm256_add_epi32(_mm256_add_epi32(carry, totalA), pB);
        carry = _mm256_add_epi32(carry, _mm256_add_epi32(totalA, totalB));
        // packs works within the halves: frames 0 1 4 5 | 2 3 6 7, put in order.
        const __m256i packed = _mm256_packs_epi32(divide(sA), divide(sB));
        Store256(bass + 2 * k, _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    // Every frame place of carry is equal, so lanes 0 and 1 are the left and right sums. They must
    // be written back before the tail call, which continues from them with the last 0 to 7 frames.
    sumL = _mm256_cvtsi256_si32(carry);
    sumR = _mm256_extract_epi32(carry, 1);
    BassRunSse2Body(out + 2 * k, bass + 2 * k, ring + 2 * k, frames - k, r, sumL, sumR);
}

// Sse2Volume on sixteen samples.
struct Avx2Volume {
    __m256d volume;
    __m256i upper, lower;

    explicit Avx2Volume(double v)
        : volume(_mm256_set1_pd(v)), upper(_mm256_set1_epi16(32677)),
          lower(_mm256_set1_epi16(-32678)) {}

    // At the extremes -32768 · 65535 = -2147450880 still fits an int32; a product outside that
    // range would convert to the integer-indefinite value instead of saturating.
    __m128i Four(__m128i x) const { // the low four int32 of x
        return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(x), volume));
    }
    __m256i Eight(__m128i samples) const {
        const __m256i x = _mm256_cvtepi16_epi32(samples);
        return _mm256_set_m128i(Four(_mm256_extracti128_si256(x, 1)),
                                Four(_mm256_castsi256_si128(x)));
    }
    // Eight int32 lanes already within 16 bits to their products, truncated (not limited).
    __m256i Lanes(__m256i x) const {
        return _mm256_set_m128i(Four(_mm256_extracti128_si256(x, 1)),
                                Four(_mm256_castsi256_si128(x)));
    }
    // Takes 16-bit samples, so the int32 results of Lanes have to be packed first.
    __m256i Limit(__m256i samples) const {
        return _mm256_min_epi16(_mm256_max_epi16(samples, lower), upper);
    }
    __m256i operator()(__m256i samples) const {
        // packs works within the halves: samples 0-3 8-11 | 4-7 12-15, put in order.
        const __m256i t = _mm256_packs_epi32(Eight(_mm256_castsi256_si128(samples)),
                                             Eight(_mm256_extracti128_si256(samples, 1)));
        const __m256i ordered = _mm256_permute4x64_epi64(t, _MM_SHUFFLE(3, 1, 2, 0));
        return _mm256_min_epi16(_mm256_max_epi16(ordered, lower), upper);
    }
};

struct Avx2Centre {
    // Must stay declared before weights, whose initialiser reads it: members are initialised in
    // declaration order.
    Division division;
    // Each 32-bit lane has WL in its low word and WR in its high word, matching L and R in memory.
    // With weights 3 and 1, the frame (100, -20) gives 300 - 20 = 280, and 280 / 4 = 70.
    __m256i weights;
    // Both dividers are built from the same Reciprocal, but this one is valid only when division
    // is Shift32.
    Avx2Divider<true> divide32;
    Avx2Divider<false> divide;
    __m256i bassMask;
    __m256i min16 = _mm256_set1_epi32(-32768), max16 = _mm256_set1_epi32(32767);

    Avx2Centre(const VocalFilterKernels::Centre& s, const Reciprocal& r)
        : division(DivisionFor(s, r)),
          weights(division == Division::Halve ? _mm256_set1_epi16(1)
                                              : _mm256_set1_epi32(int(s.wr << 16 | s.wl))),
          divide32(r), divide(r), bassMask(_mm256_set1_epi32(s.bassOn ? -1 : 0)) {}
};

// CentreRunSse2 on eight frames a vector; everything stays within the 128-bit halves.
template <Division kDivision, bool kVolume>
unsigned CentreRunAvx2(const Avx2Centre& c, const Avx2Volume& volume, std::int16_t* out,
                       std::int16_t* centre, const std::int16_t* bass, unsigned frames) {
    unsigned f = 0;
    for (; f + 8 <= frames; f += 8) {
        const unsigned o = 2 * f;
        const __m256i x = Load256(out + o);
        const __m256i num = _mm256_madd_epi16(x, c.weights);
        __m256i ctr;
        // Subtracting the sign adds 1 to negative sums before the shift, which alone would round
        // down: -3 becomes -2, then -1.
        if constexpr (kDivision == Division::Halve)
            ctr = _mm256_srai_epi32(_mm256_sub_epi32(num, _mm256_srai_epi32(num, 31)), 1);
        else if constexpr (kDivision == Division::Shift32)
            ctr = c.divide32(num);
        else
            ctr = c.divide(num);
        // Mask 0x55 writes only the even words, the left samples.
        Store256(centre + o, _mm256_blend_epi16(Load256(centre + o), ctr, 0x55));

        // The bass pass must have filled these frames already, and must have read out before the
        // store below overwrites it. The load happens with the bass off too; the mask then zeroes
        // it.
        const __m256i b = Load256(bass + o);
        const __m256i bassL =
            _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16), c.bassMask);
        const __m256i bassR = _mm256_and_si256(_mm256_srai_epi32(b, 16), c.bassMask);
        const __m256i l = _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
        const __m256i r = _mm256_srai_epi32(x, 16);
        __m256i outL = _mm256_add_epi32(_mm256_sub_epi32(l, ctr), bassL);
        __m256i outR = _mm256_add_epi32(_mm256_sub_epi32(r, ctr), bassR);
        // The clamp has to precede the gain: 40000 at volume 0.5 gives 16383, not 20000. It also
        // keeps the products within int32.
        if constexpr (kVolume) { // Clamp16, the products; packs then saturates them
            outL = volume.Lanes(_mm256_min_epi32(_mm256_max_epi32(outL, c.min16), c.max16));
            outR = volume.Lanes(_mm256_min_epi32(_mm256_max_epi32(outR, c.min16), c.max16));
        }
        const __m256i lr = _mm256_packs_epi32(outL, outR); // Clamp16
        // Each half of lr is L L L L R R R R; moving the R words down and interleaving restores L,
        // R order without crossing halves.
        __m256i y = _mm256_unpacklo_epi16(lr, _mm256_unpackhi_epi64(lr, lr));
        if constexpr (kVolume)
            y = volume.Limit(y);
        Store256(out + o, y);
    }
    return f;
}

template <bool kVolume>
unsigned CentreRun(const VocalFilterKernels::Centre& s, const Reciprocal& r, std::int16_t* out,
                   std::int16_t* centre, const std::int16_t* bass, unsigned frames) {
    const Avx2Centre c(s, r);
    const Avx2Volume volume(s.volume);
    // Chooses the division once per call, so the frame loop is compiled separately for each case
    // and does not test it.
    switch (c.division) {
    case Division::Halve:
        return CentreRunAvx2<Division::Halve, kVolume>(c, volume, out, centre, bass, frames);
    case Division::Shift32:
        return CentreRunAvx2<Division::Shift32, kVolume>(c, volume, out, centre, bass, frames);
    case Division::AnyShift:
        break;
    }
    return CentreRunAvx2<Division::AnyShift, kVolume>(c, volume, out, centre, bass, frames);
}

} // namespace

namespace VocalFilterKernels {

// Handles every frame, including the tail, unlike the centre and volume runs below.
void BassRunAvx2(const std::int16_t* out, std::int16_t* bass, std::int32_t* ring, unsigned frames,
                 Magic divisor, std::int32_t& sumL, std::int32_t& sumR) {
    BassRun(out, bass, ring, frames, Reciprocal(divisor), sumL, sumR);
}

unsigned CentreRunAvx2(const Centre& s, Magic pan, bool volume, std::int16_t* out,
                       std::int16_t* centre, const std::int16_t* bass, unsigned frames) {
    const Reciprocal r(pan);
    return volume ? CentreRun<true>(s, r, out, centre, bass, frames)
                  : CentreRun<false>(s, r, out, centre, bass, frames);
}

unsigned VolumeRunAvx2(double volume, std::int16_t* out, unsigned frames) {
    const Avx2Volume scale(volume);
    unsigned f = 0;
    for (; f + 8 <= frames; f += 8)
        Store256(out + 2 * f, scale(Load256(out + 2 * f)));
    // A multiple of 8: for 20 frames it returns 16, and the last 4 are left unscaled for the
    // caller.
    return f;
}

} // namespace VocalFilterKernels
