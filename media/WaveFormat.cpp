#include "media/WaveFormat.h"

namespace {

std::uint16_t U16(const unsigned char* b) {
    return std::uint16_t(b[0] | b[1] << 8);
}

std::uint32_t U32(const unsigned char* b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

} // namespace

WaveFormatEx WaveFormatEx::FromBytes(const unsigned char* b) {
    WaveFormatEx f;
    f.wFormatTag = U16(b);
    f.nChannels = U16(b + 2);
    f.nSamplesPerSec = U32(b + 4);
    f.nAvgBytesPerSec = U32(b + 8);
    f.nBlockAlign = U16(b + 12);
    f.wBitsPerSample = U16(b + 14);
    f.cbSize = U16(b + 16);
    return f;
}

void WaveFormatEx::ToBytes(unsigned char* out, std::size_t count) const {
    unsigned char b[kSize];
    auto put16 = [&b](std::size_t at, std::uint16_t v) {
        b[at] = static_cast<unsigned char>(v);
        b[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    auto put32 = [&b](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put16(0, wFormatTag);
    put16(2, nChannels);
    put32(4, nSamplesPerSec);
    put32(8, nAvgBytesPerSec);
    put16(12, nBlockAlign);
    put16(14, wBitsPerSample);
    put16(16, cbSize);
    for (std::size_t i = 0; i < count && i < kSize; ++i)
        out[i] = b[i];
}
