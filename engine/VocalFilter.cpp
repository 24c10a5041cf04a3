// The filter's loops come in kernels (VocalFilter::Kernel) that give the same results:
//
//   BassPass ── runs of frames up to the ring's wrap ──► BassRunPortable / Sse2 / Avx2
//   CancelBlock ── unit cancel gains, small weights ───► CentreRunSse2 / Avx2, then
//               └─ the rest of the block, other settings ► CentrePass (portable)
//
// Each vector trick carries its exactness argument where it is used: the divisions by
// multiplication (Reciprocal), the bass sums as prefix sums of differences (BassRun*),
// equal pan weights as a halving (Division), and the volume products in double
// (Sse2Volume). Settings outside the proven ranges take the portable loops.
#include "VocalFilter.h"

#include "BassRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KARAPHON_HAVE_SSE2 1
#if defined(__GNUC__) && defined(__x86_64__)
// The AVX2 loops are compiled for AVX2 function by function and chosen at run time, so
// the program still runs on any x86-64.
#include <immintrin.h>
#define KARAPHON_HAVE_AVX2 1
#define KARAPHON_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace {

using VocalFilter::BassDivider;
using VocalFilter::Kernel;
using VocalFilter::PanDivider;

// A sample's magnitude never exceeds this; it bounds every numerator below.
constexpr std::uint64_t kMaxMagnitude = 32768;

std::int16_t Get(const std::uint8_t* p) {
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void Put(std::uint8_t* p, std::int64_t v) {
    const auto s = static_cast<std::int16_t>(v);
    std::memcpy(p, &s, 2);
}

std::int64_t Clamp16(std::int64_t value) {
    return std::min<std::int64_t>(std::max<std::int64_t>(value, -32768), 32767);
}

// trunc toward zero to 32 bits. Only gains far beyond any setting leave that range;
// they saturate (a NaN gives the lower end) instead of being undefined.
std::int64_t Trunc32(double v) {
    v = v > -2147483648.0 ? v : -2147483648.0;
    v = v < 2147483647.0 ? v : 2147483647.0;
    return static_cast<std::int32_t>(v);
}

// The volume stage's limits are its own, a little inside the 16-bit range: a product
// above 32677 gives 32677, below −32678 gives −32678, otherwise it is truncated. A
// NaN product (a NaN gain) lands on the lower limit.
int Volume(int sample, double volume) {
    double x = sample * volume;
    x = x > -32678.0 ? x : -32678.0;
    x = x < 32677.0 ? x : 32677.0;
    return static_cast<int>(x);
}

// The same for gains whose products stay inside the 32-bit range (|V| < 65536):
// truncating first and limiting the integer gives the same result, since a product
// between 32677 and 32678 truncates to 32677 (and likewise at the lower limit).
constexpr double kMaxFastVolume = 65535.0;
int FastVolume(int sample, double volume) {
    const auto t = static_cast<std::int32_t>(sample * volume);
    return std::min(std::max(t, -32678), 32677);
}

// Cancel gains up to this keep L − C·g inside the 32-bit range, so it truncates as is.
constexpr double kMaxFastGain = 32768.0;

// The pan slider writes its two weights one after the other while another thread may
// be filtering: jumping from one end to the other, a block can see the new left weight
// 0 with the old right weight 0. No writer means that pair; it is taken as equal
// weights instead of dividing by zero.
int PanWeight(const FilterParams& p, int weight) {
    return std::int64_t(p.nLeftPanWeight) + p.nRightPanWeight == 0 ? 1 : weight;
}

template <bool kExact, class Divider> std::int64_t Divide(const Divider& div, std::int64_t x) {
    if constexpr (kExact)
        return div.Fast(x);
    else
        return div(x);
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

    std::int64_t operator()(std::int64_t x) const {
        const std::int64_t sign = x >> 63;
        const auto a = std::uint64_t((x ^ sign) - sign);
        const auto q = std::int64_t((a * multiplier) >> shift);
        return (q ^ sign) - sign;
    }
};

// The bass sums: N / 2 samples of at most 32768 in magnitude, N even up to the ring size.
// Every such window has a Reciprocal (with s = 32: 2^14·N·(N − 1) < 2^32).
bool RunsApply(int n) {
    return n >= 2 && n <= BASS_RING_SIZE && n % 2 == 0;
}

// One run of frames whose ring places [0, 2·frames) from ring on are distinct and lie
// inside the window: each sum after a frame is the sum before the run plus the
// differences new − old of the run's frames so far.
template <class Divide>
void BassRunPortable(const std::uint8_t* out, std::uint8_t* bass, std::int32_t* ring,
                     unsigned frames, const Divide& divide, std::int32_t& sumL,
                     std::int32_t& sumR) {
    std::int32_t l = sumL, r = sumR; // locals: the byte stores could alias references
    for (unsigned k = 0; k < frames; ++k) {
        const int newL = Get(out + 4 * k), newR = Get(out + 4 * k + 2);
        l += newL - ring[2 * k];
        r += newR - ring[2 * k + 1];
        ring[2 * k] = newL;
        ring[2 * k + 1] = newR;
        Put(bass + 4 * k, Clamp16(divide(l)));
        Put(bass + 4 * k + 2, Clamp16(divide(r)));
    }
    sumL = l;
    sumR = r;
}

#if KARAPHON_HAVE_SSE2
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

__m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// BassRunPortable four frames at a time. A vector holds two frames (L, R, L, R as int32);
// the differences are summed up within it by adding it shifted by one frame, and the
// sum before the vector (carry, in both frame places) is added to that.
// packs_epi32 saturates to 16 bits, which is Clamp16. A last pair of frames takes one
// vector, a last single frame the portable loop.
//
// Always inlined, so that the AVX2 loop's tail (which this is) is compiled as AVX code:
// legacy SSE code between AVX code costs dearly on some processors.
[[gnu::always_inline]] inline void BassRunSse2Body(const std::uint8_t* out, std::uint8_t* bass,
                                                   std::int32_t* ring, unsigned frames,
                                                   const Reciprocal& r, std::int32_t& sumL,
                                                   std::int32_t& sumR) {
    const Sse2Divider<true> divide(r); // BassPass makes sure of the shift
    __m128i carry = _mm_set_epi32(sumR, sumL, sumR, sumL);
    unsigned k = 0;
    for (; k + 4 <= frames; k += 4) {
        const __m128i x = Load(out + 4 * k);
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
        Store(bass + 4 * k, _mm_packs_epi32(divide(sA), divide(sB)));
    }
    if (k + 2 <= frames) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + 4 * k));
        const __m128i next = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
        std::int32_t* const place = ring + 2 * k;
        const __m128i d = _mm_sub_epi32(next, Load(place));
        Store(place, next);
        const __m128i sums = _mm_add_epi32(carry, _mm_add_epi32(d, _mm_slli_si128(d, 8)));
        carry = _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 2, 3, 2));
        const __m128i q = divide(sums);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bass + 4 * k), _mm_packs_epi32(q, q));
        k += 2;
    }
    sumL = _mm_cvtsi128_si32(carry);
    sumR = _mm_cvtsi128_si32(_mm_srli_si128(carry, 4));
    BassRunPortable(out + 4 * k, bass + 4 * k, ring + 2 * k, frames - k, r, sumL, sumR);
}

void BassRunSse2(const std::uint8_t* out, std::uint8_t* bass, std::int32_t* ring, unsigned frames,
                 const Reciprocal& r, std::int32_t& sumL, std::int32_t& sumR) {
    BassRunSse2Body(out, bass, ring, frames, r, sumL, sumR);
}
#endif

#if KARAPHON_HAVE_AVX2
// Sse2Divider on eight lanes; abs and sign do the sign handling (x = 0 gives q = 0).
template <bool kShift32> struct Avx2Divider {
    __m256i multiplier;
    __m128i shift, shiftLess32;

    KARAPHON_AVX2 explicit Avx2Divider(const Reciprocal& r)
        : multiplier(_mm256_set1_epi32(int(r.multiplier))), shift(_mm_cvtsi32_si128(r.shift)),
          shiftLess32(_mm_cvtsi32_si128(r.shift - 32)) {}

    KARAPHON_AVX2 __m256i operator()(__m256i x) const {
        const __m256i a = _mm256_abs_epi32(x);
        const __m256i even = _mm256_mul_epu32(a, multiplier);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), multiplier);
        const __m256i q = kShift32 ? _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA)
                                   : _mm256_blend_epi32(_mm256_srl_epi64(even, shift),
                                                        _mm256_srl_epi64(odd, shiftLess32), 0xAA);
        return _mm256_sign_epi32(q, x);
    }
};

KARAPHON_AVX2 __m256i Load256(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
KARAPHON_AVX2 void Store256(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// Sums up the four frames of a vector (L, R, L, R, ... as int32): within each 128-bit
// half by adding it shifted by one frame, then the low half's last frame into the high
// half.
KARAPHON_AVX2 __m256i PrefixSum4(__m256i d) {
    const __m256i t = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
    const __m256i last = _mm256_shuffle_epi32(t, _MM_SHUFFLE(3, 2, 3, 2));
    return _mm256_add_epi32(t, _mm256_permute2x128_si256(last, last, 0x08));
}

// BassRunSse2 eight frames at a time, four frames a vector.
KARAPHON_AVX2 void BassRunAvx2(const std::uint8_t* out, std::uint8_t* bass, std::int32_t* ring,
                               unsigned frames, const Reciprocal& r, std::int32_t& sumL,
                               std::int32_t& sumR) {
    const Avx2Divider<true> divide(r);
    const __m256i lastFrame = _mm256_set_epi32(7, 6, 7, 6, 7, 6, 7, 6);
    __m256i carry = _mm256_set_epi32(sumR, sumL, sumR, sumL, sumR, sumL, sumR, sumL);
    unsigned k = 0;
    for (; k + 8 <= frames; k += 8) {
        const __m256i newA = _mm256_cvtepi16_epi32(Load(out + 4 * k));
        const __m256i newB = _mm256_cvtepi16_epi32(Load(out + 4 * k + 16));
        std::int32_t* const place = ring + 2 * k;
        const __m256i dA = _mm256_sub_epi32(newA, Load256(place));
        const __m256i dB = _mm256_sub_epi32(newB, Load256(place + 8));
        Store256(place, newA);
        Store256(place + 8, newB);
        const __m256i pA = PrefixSum4(dA), pB = PrefixSum4(dB);
        const __m256i totalA = _mm256_permutevar8x32_epi32(pA, lastFrame);
        const __m256i totalB = _mm256_permutevar8x32_epi32(pB, lastFrame);
        const __m256i sA = _mm256_add_epi32(carry, pA);
        const __m256i sB = _mm256_add_epi32(_mm256_add_epi32(carry, totalA), pB);
        carry = _mm256_add_epi32(carry, _mm256_add_epi32(totalA, totalB));
        // packs works within the halves: frames 0 1 4 5 | 2 3 6 7, put in order.
        const __m256i packed = _mm256_packs_epi32(divide(sA), divide(sB));
        Store256(bass + 4 * k, _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    sumL = _mm256_cvtsi256_si32(carry);
    sumR = _mm256_extract_epi32(carry, 1);
    BassRunSse2Body(out + 4 * k, bass + 4 * k, ring + 2 * k, frames - k, r, sumL, sumR);
}
#endif

template <class Divide>
void BassRun(Kernel kernel, const std::uint8_t* out, std::uint8_t* bass, std::int32_t* ring,
             unsigned frames, const Divide& divide, std::int32_t& sumL, std::int32_t& sumR) {
    if constexpr (std::is_same_v<Divide, Reciprocal>) {
#if KARAPHON_HAVE_AVX2
        if (kernel == Kernel::Avx2)
            return BassRunAvx2(out, bass, ring, frames, divide, sumL, sumR);
#endif
#if KARAPHON_HAVE_SSE2
        if (kernel == Kernel::Sse2)
            return BassRunSse2(out, bass, ring, frames, divide, sumL, sumR);
#endif
    }
    (void)kernel;
    BassRunPortable(out, bass, ring, frames, divide, sumL, sumR);
}

void RebuildSums(int n) {
    std::int32_t left = 0, right = 0;
    for (int j = 0; j < n; j += 2) {
        left += g_bassRing[j];
        right += g_bassRing[j + 1];
    }
    g_bassRingSums = BassRingSums{n, left, right};
}

// Pass 1, bass: each frame's pair goes into the ring, and the bass values are the
// sums over places [0, N) divided by N. The sums run from frame to frame and from
// block to block (g_bassRingSums), rebuilt whenever N differs from the window they
// were formed for. After N shrinks the index may lie beyond the window once; the pair
// written there leaves the sums alone.
//
// The frames are taken in runs up to the ring's wrap (RunsApply); a run visits each
// of its places once, which is what the run functions need. Other windows, which no
// writer sets, go frame by frame.
template <class Divide>
void BassPass(int n, const Divide& divide, Kernel kernel, const std::uint8_t* out,
              std::uint8_t* bass, unsigned length) {
    if (g_bassRingSums.window != n)
        RebuildSums(n);
    // Locals: stores through the byte pointers could otherwise alias the globals.
    int i = g_bassRingIndex;
    std::int32_t sumL = g_bassRingSums.left, sumR = g_bassRingSums.right;
    std::int32_t* const ring = g_bassRing;

    const auto anyIndex = [&](int l, int r) {
        if (i < n) {
            sumL += l - ring[i];
            sumR += r - ring[i + 1];
        }
        ring[i] = l;
        ring[i + 1] = r;
        i = (i + 2) % n;
    };

    const unsigned whole = length / 4 * 4;
    unsigned o = 0;
    const bool runs = RunsApply(n);
    if (!runs || i >= n) {
        for (; o < whole && (!runs || o == 0); o += 4) {
            anyIndex(Get(out + o), Get(out + o + 2));
            Put(bass + o, Clamp16(divide(sumL)));
            Put(bass + o + 2, Clamp16(divide(sumR)));
        }
    }
    while (o < whole) {
        const unsigned frames = std::min((whole - o) / 4, unsigned(n - i) / 2);
        BassRun(kernel, out + o, bass + o, ring + i, frames, divide, sumL, sumR);
        o += 4 * frames;
        i += 2 * int(frames);
        if (i == n)
            i = 0;
    }
    // The incomplete last frame: its right word never lies wholly below length.
    if (const unsigned rest = length - whole; rest != 0) {
        anyIndex(rest >= 2 ? Get(out + whole) : 0, 0);
        if (rest >= 2)
            Put(bass + whole, Clamp16(divide(sumL)));
    }
    g_bassRingIndex = static_cast<std::int16_t>(i);
    g_bassRingSums.left = sumL;
    g_bassRingSums.right = sumR;
}

// Passes 2 and 3 and, with kVolume, the volume stage, frame by frame: a frame's
// results depend on no other frame's, so this equals running them pass after pass.
struct CentreSetup {
    std::int64_t wl, wr, bassOn;
    double gl, gr, volume;
    PanDivider div;
};

// How the arithmetic may be shortened for the settings of a block, with equal results:
enum class Shortcut {
    None,      // every setting: the plain divisions, saturating conversions
    Fast,      // the pan divider's short form; gains and volume in the ranges above
    UnitGains, // as Fast, and both cancel gains 1.0: L − C·1.0 is the integer L − C
};

template <Shortcut kMode, bool kVolume>
void CentrePass(const CentreSetup& s, std::uint8_t* out, std::uint8_t* centre,
                const std::uint8_t* bass, unsigned length) {
    constexpr bool kFast = kMode != Shortcut::None;
    const auto cancel = [](int sample, double gain, int c) -> std::int64_t {
        if constexpr (kMode == Shortcut::UnitGains)
            return sample - c;
        // The products and differences are exact in double.
        const double d = sample - double(c) * gain;
        return kFast ? std::int32_t(d) : Trunc32(d);
    };
    const auto frame = [&](int l, int r, int bassL, int bassR, int& c, int& outL, int& outR) {
        c = static_cast<std::int16_t>(Divide<kFast>(s.div, l * s.wl + r * s.wr));
        outL = int(Clamp16(cancel(l, s.gl, c) + bassL * s.bassOn));
        outR = int(Clamp16(cancel(r, s.gr, c) + bassR * s.bassOn));
        if constexpr (kVolume) {
            outL = kFast ? FastVolume(outL, s.volume) : Volume(outL, s.volume);
            outR = kFast ? FastVolume(outR, s.volume) : Volume(outR, s.volume);
        }
    };
    const unsigned whole = length / 4 * 4;
    for (unsigned o = 0; o < whole; o += 4) {
        int c, l, r;
        frame(Get(out + o), Get(out + o + 2), Get(bass + o), Get(bass + o + 2), c, l, r);
        Put(centre + o, c);
        Put(out + o, l);
        Put(out + o + 2, r);
    }
    if (length - whole >= 2) {
        int c, l, r;
        frame(Get(out + whole), 0, Get(bass + whole), 0, c, l, r);
        Put(centre + whole, c);
        Put(out + whole, l);
    }
}

// What the vector centre passes need of the settings, beyond the Shortcut::UnitGains
// conditions: weights in [0, 32767] so that pmaddwd forms L·WL + R·WR exactly in 32
// bits, the pan divisor with a Reciprocal for numerators up to 32768·(WL + WR), and
// nBassOn 0 or 1, so that the bass term is the bass value or nothing.
bool VectorCentreApplies(const CentreSetup& s, const Reciprocal& r) {
    return s.wl >= 0 && s.wl <= 32767 && s.wr >= 0 && s.wr <= 32767 && r.ok &&
           (s.bassOn == 0 || s.bassOn == 1);
}

#if KARAPHON_HAVE_SSE2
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

// How the vector centre passes divide: equal weights W need no divider, since
// (L·W + R·W) / (2W) is exactly trunc((L + R) / 2); other weights take the Reciprocal's.
enum class Division { Halve, Shift32, AnyShift };

Division DivisionFor(const CentreSetup& s, const Reciprocal& r) {
    return s.wl == s.wr ? Division::Halve : r.shift == 32 ? Division::Shift32 : Division::AnyShift;
}

// The constants of the vector centre pass (VectorCentreApplies holds).
struct Sse2Centre {
    Division division;
    __m128i weights;
    Sse2Divider<true> divide32;
    Sse2Divider<false> divide;
    __m128i bassMask;
    __m128i low16 = _mm_set1_epi32(0xFFFF);

    Sse2Centre(const CentreSetup& s, const Reciprocal& r)
        : division(DivisionFor(s, r)),
          weights(division == Division::Halve ? _mm_set1_epi16(1)
                                              : _mm_set1_epi32(int(s.wr << 16 | s.wl))),
          divide32(r), divide(r), bassMask(_mm_set1_epi32(s.bassOn ? -1 : 0)) {}
};

// Passes 2 and 3 (and the volume stage) on four frames a vector, with unit cancel gains:
// C = (L·WL + R·WR) / (WL + WR); L' = Clamp16(L − C + bassL·B), R' likewise. C lies
// between L and R, so its low 16 bits are C; the centre buffer's right-sample words are
// kept. Returns the bytes done, a multiple of 16; the caller does the rest.
template <Division kDivision, bool kVolume>
unsigned CentreRunSse2(const Sse2Centre& c, const Sse2Volume& volume, std::uint8_t* out,
                       std::uint8_t* centre, const std::uint8_t* bass, unsigned length) {
    unsigned o = 0;
    for (; o + 16 <= length; o += 16) {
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
    return o;
}

template <bool kVolume>
unsigned CentreRunSse2(const CentreSetup& s, const Reciprocal& r, std::uint8_t* out,
                       std::uint8_t* centre, const std::uint8_t* bass, unsigned length) {
    const Sse2Centre c(s, r);
    const Sse2Volume volume(s.volume);
    switch (c.division) {
    case Division::Halve:
        return CentreRunSse2<Division::Halve, kVolume>(c, volume, out, centre, bass, length);
    case Division::Shift32:
        return CentreRunSse2<Division::Shift32, kVolume>(c, volume, out, centre, bass, length);
    case Division::AnyShift:
        break;
    }
    return CentreRunSse2<Division::AnyShift, kVolume>(c, volume, out, centre, bass, length);
}
#endif

#if KARAPHON_HAVE_AVX2
// Sse2Volume on sixteen samples.
struct Avx2Volume {
    __m256d volume;
    __m256i upper, lower;

    KARAPHON_AVX2 explicit Avx2Volume(double v)
        : volume(_mm256_set1_pd(v)), upper(_mm256_set1_epi16(32677)),
          lower(_mm256_set1_epi16(-32678)) {}

    KARAPHON_AVX2 __m128i Four(__m128i x) const { // the low four int32 of x
        return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(x), volume));
    }
    KARAPHON_AVX2 __m256i Eight(__m128i samples) const {
        const __m256i x = _mm256_cvtepi16_epi32(samples);
        return _mm256_set_m128i(Four(_mm256_extracti128_si256(x, 1)),
                                Four(_mm256_castsi256_si128(x)));
    }
    // Eight int32 lanes already within 16 bits to their products, truncated (not limited).
    KARAPHON_AVX2 __m256i Lanes(__m256i x) const {
        return _mm256_set_m128i(Four(_mm256_extracti128_si256(x, 1)),
                                Four(_mm256_castsi256_si128(x)));
    }
    KARAPHON_AVX2 __m256i Limit(__m256i samples) const {
        return _mm256_min_epi16(_mm256_max_epi16(samples, lower), upper);
    }
    KARAPHON_AVX2 __m256i operator()(__m256i samples) const {
        // packs works within the halves: samples 0-3 8-11 | 4-7 12-15, put in order.
        const __m256i t = _mm256_packs_epi32(Eight(_mm256_castsi256_si128(samples)),
                                             Eight(_mm256_extracti128_si256(samples, 1)));
        const __m256i ordered = _mm256_permute4x64_epi64(t, _MM_SHUFFLE(3, 1, 2, 0));
        return _mm256_min_epi16(_mm256_max_epi16(ordered, lower), upper);
    }
};

struct Avx2Centre {
    Division division;
    __m256i weights;
    Avx2Divider<true> divide32;
    Avx2Divider<false> divide;
    __m256i bassMask;
    __m256i min16 = _mm256_set1_epi32(-32768), max16 = _mm256_set1_epi32(32767);

    KARAPHON_AVX2 Avx2Centre(const CentreSetup& s, const Reciprocal& r)
        : division(DivisionFor(s, r)),
          weights(division == Division::Halve ? _mm256_set1_epi16(1)
                                              : _mm256_set1_epi32(int(s.wr << 16 | s.wl))),
          divide32(r), divide(r), bassMask(_mm256_set1_epi32(s.bassOn ? -1 : 0)) {}
};

// CentreRunSse2 on eight frames a vector; everything stays within the 128-bit halves.
template <Division kDivision, bool kVolume>
KARAPHON_AVX2 unsigned CentreRunAvx2(const Avx2Centre& c, const Avx2Volume& volume,
                                     std::uint8_t* out, std::uint8_t* centre,
                                     const std::uint8_t* bass, unsigned length) {
    unsigned o = 0;
    for (; o + 32 <= length; o += 32) {
        const __m256i x = Load256(out + o);
        const __m256i num = _mm256_madd_epi16(x, c.weights);
        __m256i ctr;
        if constexpr (kDivision == Division::Halve)
            ctr = _mm256_srai_epi32(_mm256_sub_epi32(num, _mm256_srai_epi32(num, 31)), 1);
        else if constexpr (kDivision == Division::Shift32)
            ctr = c.divide32(num);
        else
            ctr = c.divide(num);
        Store256(centre + o, _mm256_blend_epi16(Load256(centre + o), ctr, 0x55));

        const __m256i b = Load256(bass + o);
        const __m256i bassL =
            _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16), c.bassMask);
        const __m256i bassR = _mm256_and_si256(_mm256_srai_epi32(b, 16), c.bassMask);
        const __m256i l = _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
        const __m256i r = _mm256_srai_epi32(x, 16);
        __m256i outL = _mm256_add_epi32(_mm256_sub_epi32(l, ctr), bassL);
        __m256i outR = _mm256_add_epi32(_mm256_sub_epi32(r, ctr), bassR);
        if constexpr (kVolume) { // Clamp16, the products; packs then saturates them
            outL = volume.Lanes(_mm256_min_epi32(_mm256_max_epi32(outL, c.min16), c.max16));
            outR = volume.Lanes(_mm256_min_epi32(_mm256_max_epi32(outR, c.min16), c.max16));
        }
        const __m256i lr = _mm256_packs_epi32(outL, outR); // Clamp16
        __m256i y = _mm256_unpacklo_epi16(lr, _mm256_unpackhi_epi64(lr, lr));
        if constexpr (kVolume)
            y = volume.Limit(y);
        Store256(out + o, y);
    }
    return o;
}

template <bool kVolume>
KARAPHON_AVX2 unsigned CentreRunAvx2(const CentreSetup& s, const Reciprocal& r, std::uint8_t* out,
                                     std::uint8_t* centre, const std::uint8_t* bass,
                                     unsigned length) {
    const Avx2Centre c(s, r);
    const Avx2Volume volume(s.volume);
    switch (c.division) {
    case Division::Halve:
        return CentreRunAvx2<Division::Halve, kVolume>(c, volume, out, centre, bass, length);
    case Division::Shift32:
        return CentreRunAvx2<Division::Shift32, kVolume>(c, volume, out, centre, bass, length);
    case Division::AnyShift:
        break;
    }
    return CentreRunAvx2<Division::AnyShift, kVolume>(c, volume, out, centre, bass, length);
}

KARAPHON_AVX2 unsigned VolumeRunAvx2(double v, std::uint8_t* out, unsigned length) {
    const Avx2Volume scale(v);
    unsigned o = 0;
    for (; o + 32 <= length; o += 32)
        Store256(out + o, scale(Load256(out + o)));
    return o;
}
#endif

// The vector part of passes 2 and 3, as far as the kernel goes; returns the bytes done.
template <bool kVolume>
unsigned CentreRun(Kernel kernel, const CentreSetup& s, std::uint64_t panLimit, std::uint8_t* out,
                   std::uint8_t* centre, const std::uint8_t* bass, unsigned length) {
    if (kernel == Kernel::Portable)
        return 0;
    const Reciprocal r(s.wl + s.wr, panLimit);
    if (!VectorCentreApplies(s, r))
        return 0;
    unsigned done = 0;
#if KARAPHON_HAVE_AVX2
    if (kernel == Kernel::Avx2)
        done = CentreRunAvx2<kVolume>(s, r, out, centre, bass, length);
#endif
#if KARAPHON_HAVE_SSE2
    done += CentreRunSse2<kVolume>(s, r, out + done, centre + done, bass + done, length - done);
#endif
    (void)out, (void)centre, (void)bass, (void)length;
    return done;
}

template <bool kVolume>
void CancelBlock(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre, std::uint8_t* bass,
                 unsigned length, Kernel kernel) {
    const int n = p.nBassWindow;
    // The sums hold at most ceil(N / 2) samples each.
    const std::uint64_t bassLimit = kMaxMagnitude * ((std::uint64_t(std::max(n, 0)) + 1) / 2);
    if (const Reciprocal r(n, bassLimit); RunsApply(n) && r.ok && r.shift == 32) {
        BassPass(n, r, kernel, out, bass, length);
    } else {
        const BassDivider bassDiv(n, bassLimit);
        if (bassDiv.Exact())
            BassPass(
                n, [&bassDiv](std::int64_t x) { return bassDiv.Fast(x); }, kernel, out, bass,
                length);
        else
            BassPass(n, bassDiv, kernel, out, bass, length);
    }

    const int wl = PanWeight(p, p.nLeftPanWeight), wr = PanWeight(p, p.nRightPanWeight);
    const std::int64_t sum = std::int64_t(wl) + wr;
    // |L·WL + R·WR| <= 32768·(WL + WR) holds for weights that are not negative; other
    // weights get limit 0, which is never proven, and so the plain division.
    const std::uint64_t panLimit = wl >= 0 && wr >= 0 ? kMaxMagnitude * std::uint64_t(sum) : 0;
    const CentreSetup s{
        wl, wr, p.nBassOn, p.fLeftCancelGain, p.fRightCancelGain, p.fVolume, {sum, panLimit}};
    const bool fast = s.div.Exact() && std::abs(s.gl) <= kMaxFastGain &&
                      std::abs(s.gr) <= kMaxFastGain &&
                      (!kVolume || std::abs(s.volume) <= kMaxFastVolume);
    const bool unitGains = fast && s.gl == 1.0 && s.gr == 1.0;
    const unsigned done =
        unitGains ? CentreRun<kVolume>(kernel, s, panLimit, out, centre, bass, length) : 0;
    out += done, centre += done, bass += done, length -= done;
    if (unitGains)
        CentrePass<Shortcut::UnitGains, kVolume>(s, out, centre, bass, length);
    else if (fast)
        CentrePass<Shortcut::Fast, kVolume>(s, out, centre, bass, length);
    else
        CentrePass<Shortcut::None, kVolume>(s, out, centre, bass, length);
}

void VolumeBlock(float volume, std::uint8_t* out, unsigned length, Kernel kernel) {
    const double v = volume;
    if (std::abs(v) <= kMaxFastVolume) {
        unsigned o = 0;
#if KARAPHON_HAVE_AVX2
        if (kernel == Kernel::Avx2)
            o = VolumeRunAvx2(v, out, length);
#endif
#if KARAPHON_HAVE_SSE2
        if (kernel != Kernel::Portable) {
            const Sse2Volume scale(v);
            for (; o + 16 <= length; o += 16)
                Store(out + o, scale(Load(out + o)));
        }
#endif
        (void)kernel;
        for (; o + 2 <= length; o += 2)
            Put(out + o, FastVolume(Get(out + o), v));
    } else {
        for (unsigned o = 0; o + 2 <= length; o += 2)
            Put(out + o, Volume(Get(out + o), v));
    }
}

// The kernel to run: one this machine lacks runs as Portable.
Kernel Usable(Kernel kernel) {
    return VocalFilter::KernelSupported(kernel) ? kernel : Kernel::Portable;
}

} // namespace

namespace VocalFilter {

bool KernelSupported(Kernel kernel) {
    switch (kernel) {
    case Kernel::Portable:
        return true;
    case Kernel::Sse2:
#if KARAPHON_HAVE_SSE2
        return true;
#else
        return false;
#endif
    case Kernel::Avx2:
#if KARAPHON_HAVE_AVX2
        __builtin_cpu_init(); // in case this runs before the constructors
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

Kernel BestKernel() {
    static const Kernel best = KernelSupported(Kernel::Avx2)   ? Kernel::Avx2
                               : KernelSupported(Kernel::Sse2) ? Kernel::Sse2
                                                               : Kernel::Portable;
    return best;
}

void Widen8(const std::uint8_t* src, std::uint8_t* dst, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        Put(dst + 2 * i, (int(src[i]) - 128) * 256);
}

void CancelCentre(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre,
                  std::uint8_t* bass, unsigned length) {
    CancelBlock<false>(p, out, centre, bass, length, BestKernel());
}

void ApplyVolume(float volume, std::uint8_t* out, unsigned length) {
    VolumeBlock(volume, out, length, BestKernel());
}

void Process(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre, std::uint8_t* bass,
             unsigned length, Kernel kernel) {
    kernel = Usable(kernel);
    if (p.bCancelOn && p.bVolumeOn)
        CancelBlock<true>(p, out, centre, bass, length, kernel);
    else if (p.bCancelOn)
        CancelBlock<false>(p, out, centre, bass, length, kernel);
    else if (p.bVolumeOn)
        VolumeBlock(p.fVolume, out, length, kernel);
}

void Process(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre, std::uint8_t* bass,
             unsigned length) {
    Process(p, out, centre, bass, length, BestKernel());
}

} // namespace VocalFilter
