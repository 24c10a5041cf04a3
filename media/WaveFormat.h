#pragma once
// The wave format record as stored in a "fmt " chunk (18 bytes, little-endian), and
// the MPEG Layer-3 format record that describes an MP3 stream (30 bytes).
#include <cstddef>
#include <cstdint>

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
constexpr std::uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x55;

struct WaveFormatEx {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;

    static constexpr std::size_t kSize = 18;

    // Field by field from 18 little-endian bytes.
    static WaveFormatEx FromBytes(const unsigned char* b);
    // The first count (at most 18) bytes of the record, little-endian.
    void ToBytes(unsigned char* out, std::size_t count = kSize) const;

    bool operator==(const WaveFormatEx&) const = default;
};

struct Mp3WaveFormat {
    WaveFormatEx wfx;
    std::uint16_t id = 0;
    std::uint32_t flags = 0;
    std::uint16_t blockSize = 0;
    std::uint16_t framesPerBlock = 0;
    std::uint16_t codecDelay = 0;

    bool operator==(const Mp3WaveFormat&) const = default;
};
