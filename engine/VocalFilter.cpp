#include "VocalFilter.h"

#include "BassRing.h"

#include <cmath>
#include <cstring>

namespace {

std::int16_t Get(const std::uint8_t* p) {
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void Put(std::uint8_t* p, int v) {
    const auto s = static_cast<std::int16_t>(v);
    std::memcpy(p, &s, 2);
}

} // namespace

namespace VocalFilter {

void Widen8(const std::uint8_t* src, std::uint8_t* dst, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        Put(dst + 2 * i, (int(src[i]) - 128) * 256);
}

// Straightforward whole-window version; to be replaced by the running sum.
void CancelCentre(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre,
                  std::uint8_t* bass, unsigned length) {
    const int n = p.nBassWindow;
    for (unsigned o = 0; o + 3 < length; o += 4) {
        const int l = Get(out + o), r = Get(out + o + 2);
        g_bassRing[g_bassRingIndex++] = l;
        g_bassRing[g_bassRingIndex++] = r;
        g_bassRingIndex = std::int16_t(g_bassRingIndex % n);
        std::int32_t sl = 0, sr = 0;
        for (int j = 0; j < n; j += 2) {
            sl += g_bassRing[j];
            sr += g_bassRing[j + 1];
        }
        Put(bass + o, Clamp16(sl / n));
        Put(bass + o + 2, Clamp16(sr / n));
    }
    const int wl = p.nLeftPanWeight, wr = p.nRightPanWeight;
    for (unsigned o = 0; o + 3 < length; o += 4)
        Put(centre + o, (Get(out + o) * wl + Get(out + o + 2) * wr) / (wl + wr));
    for (unsigned o = 0; o + 3 < length; o += 4) {
        const double c = Get(centre + o);
        const int l = int(std::trunc(Get(out + o) - c * double(p.fLeftCancelGain)));
        const int r = int(std::trunc(Get(out + o + 2) - c * double(p.fRightCancelGain)));
        Put(out + o, Clamp16(l + Get(bass + o) * p.nBassOn));
        Put(out + o + 2, Clamp16(r + Get(bass + o + 2) * p.nBassOn));
    }
}

void ApplyVolume(float volume, std::uint8_t* out, unsigned length) {
    for (unsigned o = 0; o + 1 < length; o += 2) {
        const double x = Get(out + o) * double(volume);
        Put(out + o, x > 32677.0f ? 32677 : x < -32678.0f ? -32678 : int(x));
    }
}

void Process(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre, std::uint8_t* bass,
             unsigned length) {
    if (p.bCancelOn)
        CancelCentre(p, out, centre, bass, length);
    if (p.bVolumeOn)
        ApplyVolume(p.fVolume, out, length);
}

} // namespace VocalFilter
