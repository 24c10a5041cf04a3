/*
 * Maps between frame numbers and byte offsets by adding up the frame lengths that the headers
 * give. Reset fixes the stream's identity and the starting offset; FrameAt and StartOf then extend
 * the shared list of starts through WalkTo and look up their answer in it. Until Reset is called
 * the walk counts as ended, so lookups give -1.
 */
#include "media/Mp3FrameIndex.h"

#include <algorithm>

namespace {

// Kilobits per second of Layer III, MPEG-1 and then MPEG-2/2.5.
constexpr unsigned kBitrates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
constexpr unsigned kRates[3] = {44100, 48000, 32000};
// Headers read at a time while walking.
constexpr unsigned kChunk = 64 * 1024;

} // namespace

void Mp3FrameIndex::Reset(std::int64_t first, const std::uint8_t (&header)[4]) {
    m_starts.clear();
    m_next = first;
    m_walkedEnd = first;
    m_id[0] = header[1] & 0x1E; // version and layer
    m_id[1] = (header[2] >> 2) & 3;
    // FrameBytes compares against m_id, so this test must come after m_id is set.
    if (FrameBytes(header) == 0)
        m_next = -1;
}

unsigned Mp3FrameIndex::FrameBytes(const std::uint8_t* h) const {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || (h[1] & 0x1E) != m_id[0] ||
        ((h[2] >> 2) & 3) != m_id[1])
        return 0;
    const unsigned version = (h[1] >> 3) & 3;
    const unsigned bitrateIndex = h[2] >> 4;
    const unsigned rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || ((h[1] >> 1) & 3) != 1 || rateIndex == 3 || bitrateIndex == 0 ||
        bitrateIndex == 15)
        return 0;
    const bool mpeg1 = version == 3;
    // The lower versions halve or quarter the MPEG-1 rate: 44100 becomes 22050 or 11025.
    const unsigned rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const unsigned kbps = kBitrates[mpeg1 ? 0 : 1][bitrateIndex];
    // At 128 kbit/s and 44100 Hz this is 417 bytes after rounding down, or 418 with the padding
    // bit set.
    return (mpeg1 ? 144000 : 72000) * kbps / rate + ((h[2] >> 1) & 1);
}

void Mp3FrameIndex::WalkTo(std::int64_t pos, const ReadAt& read, std::size_t count) {
    std::uint8_t chunk[kChunk];
    auto done = [&] {
        return !m_starts.empty() && (m_starts.back() >= pos || m_starts.size() >= count);
    };
    while (m_next >= 0 && !done()) {
        const long got = read(m_next, chunk, kChunk);
        if (got < 4) {
            m_next = -1;
            return;
        }
        long at = 0;
        // A header cut by the chunk's end is left for the next read, which begins exactly at that
        // frame. The last frame's body may reach past the chunk, since only its header is needed.
        while (at + 4 <= got) {
            const unsigned bytes = FrameBytes(chunk + at);
            if (bytes == 0) {
                m_next = -1;
                return;
            }
            m_starts.push_back(m_next + at);
            at += long(bytes);
            m_walkedEnd = m_next + at;
            if (done())
                break;
        }
        m_next += at;
    }
}

std::int64_t Mp3FrameIndex::FrameAt(std::int64_t pos, const ReadAt& read) {
    // A byte or two of padding move a frame's start from where a position computed
    // from the bit rate puts it.
    const std::int64_t from = pos - 2;
    WalkTo(from, read);
    // Each frame has a positive length, so the starts ascend and can be searched by halving.
    const auto it = std::lower_bound(m_starts.begin(), m_starts.end(), from);
    if (it == m_starts.end())
        return -1;
    return it - m_starts.begin();
}

std::int64_t Mp3FrameIndex::StartOf(std::int64_t n, const ReadAt& read) {
    if (n < 0)
        return -1;
    // The highest possible position leaves the count to stop the walk: frame n needs n + 1 known
    // starts.
    WalkTo(std::numeric_limits<std::int64_t>::max(), read, std::size_t(n) + 1);
    return n < std::int64_t(m_starts.size()) ? m_starts[std::size_t(n)] : -1;
}
