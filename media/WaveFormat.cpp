/*
 * Converts the 18-byte wave format record between its stored little-endian bytes and the struct's
 * fields, one byte at a time, so neither the host's byte order nor padding matters.
 */
#include "media/WaveFormat.h"

namespace {

std::uint16_t U16(const unsigned char* b) {
    return std::uint16_t(b[0] | b[1] << 8);
}

std::uint32_t U32(const unsigned char* b) {
    // Widened before the shift: as a plain int, a top byte of 0x80 or more would not fit after <<
    // 24.
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

} // namespace

WaveFormatEx WaveFormatEx::FromBytes(const unsigned char* b) {
    WaveFormatEx f;
    f.formatTag = U16(b);
    f.channels = U16(b + 2);
    f.samplesPerSec = U32(b + 4);
    f.avgBytesPerSec = U32(b + 8);
    f.blockAlign = U16(b + 12);
    f.bitsPerSample = U16(b + 14);
    f.extraSize = U16(b + 16);
    return f;
}

// The whole record is built first and then cut, so a count of 16 stores it without extraSize.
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
    put16(0, formatTag);
    put16(2, channels);
    put32(4, samplesPerSec);
    put32(8, avgBytesPerSec);
    put16(12, blockAlign);
    put16(14, bitsPerSample);
    put16(16, extraSize);
    for (std::size_t i = 0; i < count && i < kSize; ++i)
        out[i] = b[i];
}
