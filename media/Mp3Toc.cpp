#include "media/Mp3Toc.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint32_t BigEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Kilobits per second of Layer III, MPEG-1 and then MPEG-2/2.5.
constexpr unsigned kBitrates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
constexpr unsigned kRates[3] = {44100, 48000, 32000};

} // namespace

void Mp3Toc::Parse(const std::uint8_t* frame, std::size_t size, std::int64_t firstFrame,
                   std::int64_t fileSize) {
    *this = Mp3Toc();
    if (size < 4 || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0)
        return;
    const unsigned version = (frame[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const unsigned layer = (frame[1] >> 1) & 3;   // 1: Layer III
    const unsigned bitrateIndex = frame[2] >> 4;
    const unsigned rateIndex = (frame[2] >> 2) & 3;
    if (version == 1 || layer != 1 || rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15)
        return;
    const bool mpeg1 = version == 3;
    const bool mono = (frame[3] >> 6) == 3;
    m_rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    m_samplesPerFrame = mpeg1 ? 1152 : 576;
    m_bytesPerSecond = kBitrates[mpeg1 ? 0 : 1][bitrateIndex] * 1000.0 / 8;
    m_frameBytes = m_bytesPerSecond * m_samplesPerFrame / m_rate;
    m_firstFrame = firstFrame;
    m_audioStart = firstFrame;
    m_streamBytes = fileSize - firstFrame;

    // A Xing header follows the side information (after the CRC where there is one).
    const std::size_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const std::size_t crc = (frame[1] & 1) ? 0 : 2;
    bool header = false;
    for (const std::size_t at : {4 + crc + sideInfo, 4 + sideInfo}) {
        if (!header && at < size && ParseXing(frame + at, size - at))
            header = true;
    }
    if (!header && size > 36)
        header = ParseVbri(frame + 36, size - 36);
    // The header frame decodes to nothing: the sound begins with the next frame.
    if (header)
        m_audioStart = firstFrame + std::int64_t(m_frameBytes) + ((frame[2] >> 1) & 1);
}

bool Mp3Toc::ParseXing(const std::uint8_t* tag, std::size_t size) {
    if (size < 8)
        return false;
    const bool xing = std::equal(tag, tag + 4, "Xing");
    if (!xing && !std::equal(tag, tag + 4, "Info"))
        return false;
    const std::uint32_t flags = BigEndian(tag + 4, 4);
    std::size_t at = 8;
    if ((flags & 1) && at + 4 <= size) {
        m_totalFrames = std::int64_t(BigEndian(tag + at, 4)) * m_samplesPerFrame;
        at += 4;
    }
    if ((flags & 2) && at + 4 <= size) {
        const std::uint32_t bytes = BigEndian(tag + at, 4);
        if (bytes > 0 && bytes <= m_streamBytes)
            m_streamBytes = bytes;
        at += 4;
    }
    // "Info" marks a CBR stream: the bit rate is exact, the coarse table is not used.
    if (xing && (flags & 4) && at + 100 <= size && m_totalFrames > 0) {
        for (int i = 0; i < 100; ++i)
            m_toc[i] = tag[at + i];
        m_toc[100] = 256;
        // A table that runs backwards is damaged.
        m_hasToc = std::is_sorted(m_toc, m_toc + 101);
    }
    if (flags & 4)
        at += 100;
    if (flags & 8)
        at += 4;
    if (at < size)
        ParseLame(tag + at, size - at);
    return true;
}

void Mp3Toc::ParseLame(const std::uint8_t* tag, std::size_t size) {
    // "LAME" and the version, then at byte 21 the encoder's delay and padding in
    // 12 bits each; the decoder adds 529 frames of its own.
    if (size < 24 || !std::equal(tag, tag + 4, "LAME"))
        return;
    const unsigned delay = (unsigned(tag[21]) << 4) | (tag[22] >> 4);
    m_delay = delay + 529;
}

bool Mp3Toc::ParseVbri(const std::uint8_t* tag, std::size_t size) {
    if (size < 26 || !std::equal(tag, tag + 4, "VBRI"))
        return false;
    const std::uint32_t bytes = BigEndian(tag + 10, 4);
    const std::uint32_t frames = BigEndian(tag + 14, 4);
    const unsigned entries = BigEndian(tag + 18, 2);
    const unsigned scale = BigEndian(tag + 20, 2);
    const unsigned entryBytes = BigEndian(tag + 22, 2);
    if (bytes > 0 && bytes <= m_streamBytes)
        m_streamBytes = bytes;
    m_totalFrames = std::int64_t(frames) * m_samplesPerFrame;
    if (entries == 0 || entryBytes == 0 || entryBytes > 4 || frames == 0 ||
        26 + std::size_t(entries) * entryBytes > size)
        return true;
    // Entry k is the size of the k-th equal share of the frames: turn the running sum
    // into the byte at each percent, in 256ths of the stream.
    double sums[1024 + 1] = {0};
    const unsigned used = std::min(entries, 1024u);
    for (unsigned k = 0; k < used; ++k)
        sums[k + 1] =
            sums[k] + double(BigEndian(tag + 26 + k * entryBytes, int(entryBytes))) * scale;
    if (sums[used] <= 0)
        return true;
    for (int i = 0; i <= 100; ++i) {
        const double share = i / 100.0 * used;
        const auto k = std::min(unsigned(share), used - 1);
        const double at = sums[k] + (share - k) * (sums[k + 1] - sums[k]);
        m_toc[i] = std::min(256.0, at / double(m_streamBytes) * 256);
    }
    m_hasToc = true;
    return true;
}

std::int64_t Mp3Toc::FramesAt(std::int64_t pos) const {
    if (!IsValid())
        return 0;
    const std::int64_t into = pos - m_firstFrame;
    if (into <= 0)
        return 0;
    std::int64_t frames = 0;
    if (!m_hasToc) {
        // The decoder starts again at the next frame; padding bytes move a frame's
        // start up to a byte from where the bit rate puts it.
        const double sound = double(pos - m_audioStart);
        frames = sound > 0 ? std::int64_t(std::ceil((sound - 2) / m_frameBytes)) *
                                 std::int64_t(m_samplesPerFrame)
                           : 0;
        return std::max<std::int64_t>(0, frames - m_delay);
    }
    const double q = std::min(256.0, double(into) / double(m_streamBytes) * 256);
    // The last percent whose byte is at or before q.
    int i = int(std::upper_bound(m_toc, m_toc + 101, q) - m_toc) - 1;
    i = std::clamp(i, 0, 99);
    const double span = m_toc[i + 1] - m_toc[i];
    const double percent = i + (span > 0 ? std::min(1.0, (q - m_toc[i]) / span) : 0);
    frames = std::int64_t(percent / 100 * double(m_totalFrames));
    return std::max<std::int64_t>(0, frames - m_delay);
}
