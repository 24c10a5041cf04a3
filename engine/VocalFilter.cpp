#include "VocalFilter.h"

#include "BassRing.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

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
    return value > 32767 ? 32767 : value < -32768 ? -32768 : value;
}

// trunc toward zero. Only gains far beyond any setting could leave the 32-bit range;
// they saturate there (a NaN gives the lower end) instead of being undefined.
std::int64_t Trunc32(double v) {
    if (v >= 2147483648.0)
        return 2147483647;
    if (!(v > -2147483649.0))
        return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

// The volume stage's limits are its own, a little inside the 16-bit range; a NaN
// product (a NaN gain) lands on the lower one.
int Volume(int sample, double volume) {
    const double x = sample * volume;
    return x > 32677.0f ? 32677 : x >= -32678.0f ? static_cast<int>(x) : -32678;
}

// The pan slider writes its two weights one after the other while another thread may
// be filtering: jumping from one end to the other, a block can see the new left weight
// 0 with the old right weight 0. No writer means that pair; it is taken as equal
// weights instead of dividing by zero.
int PanWeight(const FilterParams& p, int weight) {
    return std::int64_t(p.nLeftPanWeight) + p.nRightPanWeight == 0 ? 1 : weight;
}

// |L·WL + R·WR| <= 32768·(WL + WR) holds for weights that are not negative; other
// weights get limit 0, which is never proven, and so the plain division.
VocalFilter::ExactDivider PanDivider(int wl, int wr) {
    const std::int64_t sum = std::int64_t(wl) + wr;
    return {sum, wl >= 0 && wr >= 0 ? kMaxMagnitude * std::uint64_t(sum) : 0};
}

// The centre-cancel stage of one frame at a time, in frame order. The bass ring's
// index and running sums live in locals while a block is filtered and go back to the
// program-wide state when the block is done.
class Canceller {
public:
    explicit Canceller(const FilterParams& p)
        : m_n(p.nBassWindow), m_index(g_bassRingIndex), m_wl(PanWeight(p, p.nLeftPanWeight)),
          m_wr(PanWeight(p, p.nRightPanWeight)), m_gl(p.fLeftCancelGain), m_gr(p.fRightCancelGain),
          m_bassOn(p.nBassOn),
          // The sums hold at most ceil(N / 2) samples each.
          m_bassDiv(m_n, kMaxMagnitude * ((std::uint64_t(std::max(m_n, 0)) + 1) / 2)),
          m_panDiv(PanDivider(m_wl, m_wr)) {
        if (g_bassRingSums.window != m_n)
            Rebuild();
        m_sumL = g_bassRingSums.left;
        m_sumR = g_bassRingSums.right;
    }

    ~Canceller() {
        g_bassRingIndex = static_cast<std::int16_t>(m_index);
        g_bassRingSums.left = m_sumL;
        g_bassRingSums.right = m_sumR;
    }

    Canceller(const Canceller&) = delete;
    Canceller& operator=(const Canceller&) = delete;

    struct Frame {
        std::int64_t bassL, bassR, centre, l, r;
    };

    Frame Run(int l, int r) {
        Frame f;
        // Pass 1: the pair goes into the ring; the sums stay those of places [0, N),
        // which the pair only touches when it lies inside the window (after N shrinks
        // the index may still point beyond it once).
        const int i = m_index;
        if (i < m_n) {
            m_sumL += l - g_bassRing[i];
            m_sumR += r - g_bassRing[i + 1];
        }
        g_bassRing[i] = l;
        g_bassRing[i + 1] = r;
        m_index = i + 2 < m_n ? i + 2 : (i + 2) % m_n;
        f.bassL = Clamp16(m_bassDiv(m_sumL));
        f.bassR = Clamp16(m_bassDiv(m_sumR));
        // Pass 2: the centre, kept as the 16-bit word the centre buffer holds.
        f.centre =
            static_cast<std::int16_t>(m_panDiv(std::int64_t(l) * m_wl + std::int64_t(r) * m_wr));
        // Pass 3: the products and differences are exact in double.
        const double c = static_cast<double>(f.centre);
        f.l = Clamp16(Trunc32(l - c * m_gl) + f.bassL * m_bassOn);
        f.r = Clamp16(Trunc32(r - c * m_gr) + f.bassR * m_bassOn);
        return f;
    }

private:
    void Rebuild() {
        std::int32_t left = 0, right = 0;
        for (int j = 0; j < m_n; j += 2) {
            left += g_bassRing[j];
            right += g_bassRing[j + 1];
        }
        g_bassRingSums = BassRingSums{m_n, left, right};
    }

    const int m_n;
    int m_index;
    std::int32_t m_sumL = 0, m_sumR = 0;
    const int m_wl, m_wr;
    const double m_gl, m_gr;
    const std::int64_t m_bassOn;
    const VocalFilter::ExactDivider m_bassDiv, m_panDiv;
};

template <bool kVolume>
void CancelBlock(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre, std::uint8_t* bass,
                 unsigned length) {
    Canceller canceller(p);
    const double volume = p.fVolume;
    const unsigned whole = length / 4 * 4;
    for (unsigned o = 0; o < whole; o += 4) {
        const auto f = canceller.Run(Get(out + o), Get(out + o + 2));
        Put(bass + o, f.bassL);
        Put(bass + o + 2, f.bassR);
        Put(centre + o, f.centre);
        Put(out + o, kVolume ? Volume(int(f.l), volume) : f.l);
        Put(out + o + 2, kVolume ? Volume(int(f.r), volume) : f.r);
    }
    // The incomplete last frame: its right word never lies wholly below length.
    const unsigned rest = length - whole;
    if (rest == 0)
        return;
    const bool hasLeft = rest >= 2;
    const auto f = canceller.Run(hasLeft ? Get(out + whole) : 0, 0);
    if (hasLeft) {
        Put(bass + whole, f.bassL);
        Put(centre + whole, f.centre);
        Put(out + whole, kVolume ? Volume(int(f.l), volume) : f.l);
    }
}

} // namespace

namespace VocalFilter {

// For 0 <= a <= limit write a = q·d + r with 0 <= r < d, and take a shift s,
// m = ceil(2^s / d) and e = m·d − 2^s, so 0 <= e < d. Then
//     a·m / 2^s = q + (r + a·e / 2^s) / d,
// and when limit·e < 2^s the bracket lies in [r, r + 1), inside [0, d), so
// floor(a·m / 2^s) = q exactly; the sign is put back afterwards, which truncates
// toward zero. s = 62 − bl + bd (bl, bd the bit widths of limit and d) keeps a·m
// below 2^64: a·m < 2^bl·(2^s / d + 1) <= 2^(bl + s − bd + 1) + 2^bl = 2^63 + 2^bl.
ExactDivider::ExactDivider(std::int64_t divisor, std::uint64_t limit) : m_divisor(divisor) {
    if (divisor < 1 || limit == 0 || limit > (std::uint64_t(1) << 62))
        return;
    const auto d = std::uint64_t(divisor);
    const int s = std::min(63, 62 - int(std::bit_width(limit)) + int(std::bit_width(d)));
    const std::uint64_t twoS = std::uint64_t(1) << s;
    const std::uint64_t m = (twoS - 1) / d + 1;
    const std::uint64_t e = m * d - twoS;
    if (e != 0 && limit > (twoS - 1) / e)
        return;
    m_multiplier = m;
    m_shift = s;
    m_exact = true;
}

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
    for (unsigned o = 0; o + 2 <= length; o += 2)
        Put(out + o, Volume(Get(out + o), v));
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
