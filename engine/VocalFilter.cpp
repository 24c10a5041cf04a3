// The filter's loops come in kernels (VocalFilter::Kernel) that give the same results:
//
//   BassPass ── runs of frames up to the ring's wrap ──► BassRunPortable / Sse2 / Avx2
//   CancelBlock ── unit cancel gains, small weights ───► CentreRunSse2 / Avx2, then
//               └─ the rest of the block, other settings ► CentrePass (portable)
//
// The portable loops are here and in VocalFilterScalar.h; the vector kernels are in
// files of their own, each compiled for its instruction set (VocalFilterKernels.h).
// Each vector trick carries its exactness argument where it is used: the divisions by
// multiplication (Reciprocal), the bass sums as prefix sums of differences (BassRun*),
// equal pan weights as a halving (Division), and the volume products in double
// (Sse2Volume). Settings outside the proven ranges take the portable loops.
#include "engine/VocalFilter.h"

#include "engine/BassHistory.h"
#include "engine/VocalFilterScalar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

using VocalFilter::BassDivider;
using VocalFilter::Kernel;
using VocalFilter::PanDivider;

// A sample's magnitude never exceeds this; it bounds every numerator below.
constexpr std::uint64_t kMaxMagnitude = 32768;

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
    return std::int64_t(p.leftPanWeight) + p.rightPanWeight == 0 ? 1 : weight;
}

template <bool kExact, class Divider> std::int64_t Divide(const Divider& div, std::int64_t x) {
    if constexpr (kExact)
        return div.Fast(x);
    else
        return div(x);
}

// The bass sums: N / 2 samples of at most 32768 in magnitude, N even up to the ring size.
// Every such window has a Reciprocal (with s = 32: 2^14·N·(N − 1) < 2^32).
bool RunsApply(int n) {
    return n >= 2 && n <= BassHistory::kSize && n % 2 == 0;
}

template <class Divide>
void BassRun(Kernel kernel, const std::int16_t* out, std::int16_t* bass, std::int32_t* ring,
             unsigned frames, const Divide& divide, std::int32_t& sumL, std::int32_t& sumR) {
    if constexpr (std::is_same_v<Divide, Reciprocal>) {
#if KARAPHON_HAVE_AVX2
        if (kernel == Kernel::Avx2)
            return VocalFilterKernels::BassRunAvx2(out, bass, ring, frames, divide.Magic(), sumL,
                                                   sumR);
#endif
#if KARAPHON_HAVE_SSE2
        if (kernel == Kernel::Sse2)
            return VocalFilterKernels::BassRunSse2(out, bass, ring, frames, divide.Magic(), sumL,
                                                   sumR);
#endif
    }
    (void)kernel;
    BassRunPortable(out, bass, ring, frames, divide, sumL, sumR);
}

} // namespace

// The filter's way into the bass history, which nobody else can change.
struct VocalFilter::HistoryAccess {
    static void RebuildSums(BassHistory& h, int n) {
        std::int32_t left = 0, right = 0;
        for (int j = 0; j < n; j += 2) {
            left += h.m_ring[j];
            right += h.m_ring[j + 1];
        }
        h.m_sumWindow = n;
        h.m_sumLeft = left;
        h.m_sumRight = right;
    }

    // Pass 1, bass: each frame's pair goes into the ring, and the bass values are the
    // sums over places [0, N) divided by N. The sums run from frame to frame and from
    // block to block (the history's sums), rebuilt whenever N differs from the window they
    // were formed for. After N shrinks the index may lie beyond the window once; the pair
    // written there leaves the sums alone.
    //
    // The frames are taken in runs up to the ring's wrap (RunsApply); a run visits each
    // of its places once, which is what the run functions need. Other windows, which no
    // writer sets, go frame by frame.
    template <class Divide>
    static void BassPass(BassHistory& h, int n, const Divide& divide, Kernel kernel,
                         const std::int16_t* out, std::int16_t* bass, unsigned frames) {
        if (h.m_sumWindow != n)
            RebuildSums(h, n);
        // Locals: the sums and index are written back once, after the block.
        int i = h.m_index;
        std::int32_t sumL = h.m_sumLeft, sumR = h.m_sumRight;
        std::int32_t* const ring = h.m_ring;

        const auto anyIndex = [&](int l, int r) {
            if (i < n) {
                sumL += l - ring[i];
                sumR += r - ring[i + 1];
            }
            ring[i] = l;
            ring[i + 1] = r;
            i = (i + 2) % n;
        };

        unsigned f = 0;
        const bool runs = RunsApply(n);
        if (!runs || i >= n) {
            for (; f < frames && (!runs || f == 0); ++f) {
                anyIndex(Get(out + 2 * f), Get(out + 2 * f + 1));
                Put(bass + 2 * f, Clamp16(divide(sumL)));
                Put(bass + 2 * f + 1, Clamp16(divide(sumR)));
            }
        }
        while (f < frames) {
            const unsigned run = std::min(frames - f, unsigned(n - i) / 2);
            BassRun(kernel, out + 2 * f, bass + 2 * f, ring + i, run, divide, sumL, sumR);
            f += run;
            i += 2 * int(run);
            if (i == n)
                i = 0;
        }
        h.m_index = i;
        h.m_sumLeft = sumL;
        h.m_sumRight = sumR;
    }
};

namespace {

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
void CentrePass(const CentreSetup& s, std::int16_t* out, std::int16_t* centre,
                const std::int16_t* bass, unsigned frames) {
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
    // By pointers, not an index: with three buffers of 16-bit words the index costs
    // the portable loop a register it misses (6 % in the filter benchmark).
    for (const std::int16_t* const end = out + 2 * std::size_t(frames); out != end;
         out += 2, centre += 2, bass += 2) {
        int c, l, r;
        frame(Get(out), Get(out + 1), Get(bass), Get(bass + 1), c, l, r);
        Put(centre, c);
        Put(out, l);
        Put(out + 1, r);
    }
}

// What the vector centre passes need of the settings, beyond the Shortcut::UnitGains
// conditions: weights in [0, 32767] so that pmaddwd forms L·WL + R·WR exactly in 32
// bits, the pan divisor with a Reciprocal for numerators up to 32768·(WL + WR), and
// bassOn 0 or 1, so that the bass term is the bass value or nothing.
bool VectorCentreApplies(const CentreSetup& s, const Reciprocal& r) {
    return s.wl >= 0 && s.wl <= 32767 && s.wr >= 0 && s.wr <= 32767 && r.ok &&
           (s.bassOn == 0 || s.bassOn == 1);
}
// The vector part of passes 2 and 3, as far as the kernel goes; returns the frames done.
template <bool kVolume>
unsigned CentreRun(Kernel kernel, const CentreSetup& s, std::uint64_t panLimit, std::int16_t* out,
                   std::int16_t* centre, const std::int16_t* bass, unsigned frames) {
    if (kernel == Kernel::Portable)
        return 0;
    const Reciprocal r(s.wl + s.wr, panLimit);
    if (!VectorCentreApplies(s, r))
        return 0;
    unsigned done = 0;
    const VocalFilterKernels::Centre c{s.wl, s.wr, s.bassOn, s.volume};
#if KARAPHON_HAVE_AVX2
    if (kernel == Kernel::Avx2)
        done = VocalFilterKernels::CentreRunAvx2(c, r.Magic(), kVolume, out, centre, bass, frames);
#endif
#if KARAPHON_HAVE_SSE2
    done += VocalFilterKernels::CentreRunSse2(c, r.Magic(), kVolume, out + 2 * done,
                                              centre + 2 * done, bass + 2 * done, frames - done);
#endif
    (void)c;
    (void)out, (void)centre, (void)bass, (void)frames;
    return done;
}

template <bool kVolume>
void CancelBlock(const FilterParams& p, BassHistory& h, std::int16_t* out, std::int16_t* centre,
                 std::int16_t* bass, unsigned frames, Kernel kernel) {
    using Bass = VocalFilter::HistoryAccess;
    const int n = p.bassWindow;
    // The sums hold at most ceil(N / 2) samples each.
    const std::uint64_t bassLimit = kMaxMagnitude * ((std::uint64_t(std::max(n, 0)) + 1) / 2);
    if (const Reciprocal r(n, bassLimit); RunsApply(n) && r.ok && r.shift == 32) {
        Bass::BassPass(h, n, r, kernel, out, bass, frames);
    } else {
        const BassDivider bassDiv(n, bassLimit);
        if (bassDiv.Exact())
            Bass::BassPass(
                h, n, [&bassDiv](std::int64_t x) { return bassDiv.Fast(x); }, kernel, out, bass,
                frames);
        else
            Bass::BassPass(h, n, bassDiv, kernel, out, bass, frames);
    }

    const int wl = PanWeight(p, p.leftPanWeight), wr = PanWeight(p, p.rightPanWeight);
    const std::int64_t sum = std::int64_t(wl) + wr;
    // |L·WL + R·WR| <= 32768·(WL + WR) holds for weights that are not negative; other
    // weights get limit 0, which is never proven, and so the plain division.
    const std::uint64_t panLimit = wl >= 0 && wr >= 0 ? kMaxMagnitude * std::uint64_t(sum) : 0;
    const CentreSetup s{
        wl, wr, p.bassOn, p.leftCancelGain, p.rightCancelGain, p.volume, {sum, panLimit}};
    const bool fast = s.div.Exact() && std::abs(s.gl) <= kMaxFastGain &&
                      std::abs(s.gr) <= kMaxFastGain &&
                      (!kVolume || std::abs(s.volume) <= kMaxFastVolume);
    const bool unitGains = fast && s.gl == 1.0 && s.gr == 1.0;
    const unsigned done =
        unitGains ? CentreRun<kVolume>(kernel, s, panLimit, out, centre, bass, frames) : 0;
    out += 2 * done, centre += 2 * done, bass += 2 * done, frames -= done;
    if (unitGains)
        CentrePass<Shortcut::UnitGains, kVolume>(s, out, centre, bass, frames);
    else if (fast)
        CentrePass<Shortcut::Fast, kVolume>(s, out, centre, bass, frames);
    else
        CentrePass<Shortcut::None, kVolume>(s, out, centre, bass, frames);
}

void VolumeBlock(float volume, std::int16_t* out, unsigned frames, Kernel kernel) {
    const double v = volume;
    if (std::abs(v) <= kMaxFastVolume) {
        unsigned f = 0;
#if KARAPHON_HAVE_AVX2
        if (kernel == Kernel::Avx2)
            f = VocalFilterKernels::VolumeRunAvx2(v, out, frames);
#endif
#if KARAPHON_HAVE_SSE2
        if (kernel != Kernel::Portable)
            f += VocalFilterKernels::VolumeRunSse2(v, out + 2 * f, frames - f);
#endif
        (void)kernel;
        for (unsigned o = 2 * f; o < 2 * frames; ++o)
            Put(out + o, FastVolume(Get(out + o), v));
    } else {
        for (unsigned o = 0; o < 2 * frames; ++o)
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

void CancelCentre(const FilterParams& p, BassHistory& history, std::int16_t* out,
                  std::int16_t* centre, std::int16_t* bass, unsigned frames) {
    CancelBlock<false>(p, history, out, centre, bass, frames, BestKernel());
}

void ApplyVolume(float volume, std::int16_t* out, unsigned frames) {
    VolumeBlock(volume, out, frames, BestKernel());
}

void ApplyVolumeToSamples(float volume, std::int16_t* out, unsigned samples) {
    ApplyVolume(volume, out, samples / 2);
    if (samples % 2) {
        std::int16_t frame[2] = {out[samples - 1], 0};
        ApplyVolume(volume, frame, 1);
        out[samples - 1] = frame[0];
    }
}

void Process(const FilterParams& p, BassHistory& history, std::int16_t* out, std::int16_t* centre,
             std::int16_t* bass, unsigned frames, Kernel kernel) {
    kernel = Usable(kernel);
    if (p.cancelOn && p.volumeOn)
        CancelBlock<true>(p, history, out, centre, bass, frames, kernel);
    else if (p.cancelOn)
        CancelBlock<false>(p, history, out, centre, bass, frames, kernel);
    else if (p.volumeOn)
        VolumeBlock(p.volume, out, frames, kernel);
}

void Process(const FilterParams& p, BassHistory& history, std::int16_t* out, std::int16_t* centre,
             std::int16_t* bass, unsigned frames) {
    Process(p, history, out, centre, bass, frames, BestKernel());
}

// One frame like any other, its right sample 0; only the left words go back. A frame
// visits its own ring place and nothing else, so this equals the frame at a block's end.
void ProcessHalfFrame(const FilterParams& p, BassHistory& history, std::int16_t* left,
                      std::int16_t* centre, std::int16_t* bass, Kernel kernel) {
    std::int16_t out[2] = {left ? *left : std::int16_t(0), 0}, c[2] = {}, b[2] = {};
    Process(p, history, out, c, b, 1, kernel);
    if (!left)
        return;
    *left = out[0];
    if (p.cancelOn) { // what Process wrote; the volume stage alone leaves them alone
        *centre = c[0];
        *bass = b[0];
    }
}

void ProcessHalfFrame(const FilterParams& p, BassHistory& history, std::int16_t* left,
                      std::int16_t* centre, std::int16_t* bass) {
    ProcessHalfFrame(p, history, left, centre, bass, BestKernel());
}

} // namespace VocalFilter
