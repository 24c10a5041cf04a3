#include "VocalFilter.h"

#include "BassRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using VocalFilter::BassDivider;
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

// Pass 1, bass: each frame's pair goes into the ring, and the bass values are the
// sums over places [0, N) divided by N. The sums run from frame to frame and from
// block to block (g_bassRingSums), rebuilt whenever N differs from the window they
// were formed for. After N shrinks the index may lie beyond the window once; the pair
// written there leaves the sums alone. kExact: the divider has its short form.
template <bool kExact>
void BassPass(int n, const BassDivider& div, const std::uint8_t* out, std::uint8_t* bass,
              unsigned length) {
    if (g_bassRingSums.window != n) {
        std::int32_t left = 0, right = 0;
        for (int j = 0; j < n; j += 2) {
            left += g_bassRing[j];
            right += g_bassRing[j + 1];
        }
        g_bassRingSums = BassRingSums{n, left, right};
    }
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
    if (whole > 0 && i >= n) {
        anyIndex(Get(out), Get(out + 2));
        Put(bass, Clamp16(Divide<kExact>(div, sumL)));
        Put(bass + 2, Clamp16(Divide<kExact>(div, sumR)));
        o = 4;
    }
    for (; o < whole; o += 4) {
        const int l = Get(out + o), r = Get(out + o + 2);
        sumL += l - ring[i];
        sumR += r - ring[i + 1];
        ring[i] = l;
        ring[i + 1] = r;
        i = i + 2 == n ? 0 : i + 2;
        Put(bass + o, Clamp16(Divide<kExact>(div, sumL)));
        Put(bass + o + 2, Clamp16(Divide<kExact>(div, sumR)));
    }
    // The incomplete last frame: its right word never lies wholly below length.
    if (const unsigned rest = length - whole; rest != 0) {
        anyIndex(rest >= 2 ? Get(out + whole) : 0, 0);
        if (rest >= 2)
            Put(bass + whole, Clamp16(Divide<kExact>(div, sumL)));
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
    const auto cancel = [&s](int sample, double gain, int c) -> std::int64_t {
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

template <bool kVolume>
void CancelBlock(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre, std::uint8_t* bass,
                 unsigned length) {
    const int n = p.nBassWindow;
    // The sums hold at most ceil(N / 2) samples each.
    const BassDivider bassDiv(n, kMaxMagnitude * ((std::uint64_t(std::max(n, 0)) + 1) / 2));
    if (bassDiv.Exact())
        BassPass<true>(n, bassDiv, out, bass, length);
    else
        BassPass<false>(n, bassDiv, out, bass, length);

    const int wl = PanWeight(p, p.nLeftPanWeight), wr = PanWeight(p, p.nRightPanWeight);
    const std::int64_t sum = std::int64_t(wl) + wr;
    // |L·WL + R·WR| <= 32768·(WL + WR) holds for weights that are not negative; other
    // weights get limit 0, which is never proven, and so the plain division.
    const CentreSetup s{wl,
                        wr,
                        p.nBassOn,
                        p.fLeftCancelGain,
                        p.fRightCancelGain,
                        p.fVolume,
                        {sum, wl >= 0 && wr >= 0 ? kMaxMagnitude * std::uint64_t(sum) : 0}};
    const bool fast = s.div.Exact() && std::abs(s.gl) <= kMaxFastGain &&
                      std::abs(s.gr) <= kMaxFastGain &&
                      (!kVolume || std::abs(s.volume) <= kMaxFastVolume);
    if (fast && s.gl == 1.0 && s.gr == 1.0)
        CentrePass<Shortcut::UnitGains, kVolume>(s, out, centre, bass, length);
    else if (fast)
        CentrePass<Shortcut::Fast, kVolume>(s, out, centre, bass, length);
    else
        CentrePass<Shortcut::None, kVolume>(s, out, centre, bass, length);
}

} // namespace

namespace VocalFilter {

void Widen8(const std::uint8_t* src, std::uint8_t* dst, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        Put(dst + 2 * i, (int(src[i]) - 128) * 256);
}

void CancelCentre(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre,
                  std::uint8_t* bass, unsigned length) {
    CancelBlock<false>(p, out, centre, bass, length);
}

void ApplyVolume(float volume, std::uint8_t* out, unsigned length) {
    const double v = volume;
    if (std::abs(v) <= kMaxFastVolume) {
        for (unsigned o = 0; o + 2 <= length; o += 2)
            Put(out + o, FastVolume(Get(out + o), v));
    } else {
        for (unsigned o = 0; o + 2 <= length; o += 2)
            Put(out + o, Volume(Get(out + o), v));
    }
}

void Process(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre, std::uint8_t* bass,
             unsigned length) {
    if (p.bCancelOn && p.bVolumeOn)
        CancelBlock<true>(p, out, centre, bass, length);
    else if (p.bCancelOn)
        CancelBlock<false>(p, out, centre, bass, length);
    else if (p.bVolumeOn)
        ApplyVolume(p.fVolume, out, length);
}

} // namespace VocalFilter
