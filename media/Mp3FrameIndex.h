#pragma once
// Where each frame of sound in an MP3 file starts, found by walking the frame headers
// from the first one: the exact time of a byte position in any stream, CBR or VBR,
// with or without a table of contents. The walk goes only as far as it is asked and
// keeps what it found, so a seek reads the headers between the last place asked for
// and the new one. It stops for good at the first thing that is not a frame like the
// first (the end, a trailing tag, damage); places past that are not known here.
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

class Mp3FrameIndex {
public:
    // Reads up to count bytes at pos into buffer: the bytes read, 0 or less at the end
    // or on failure. It must not move the file's position.
    using ReadAt = std::function<long(std::int64_t pos, std::uint8_t* buffer, unsigned count)>;

    // Starts again for a stream whose first frame of sound starts at first, with the
    // header bytes of the stream's first frame (whose version, layer and rate every
    // frame must share).
    void Reset(std::int64_t first, const std::uint8_t (&header)[4]);
    // The number of the frame of sound that the decoder, started at pos, begins
    // with: the first frame starting at or after pos (a byte or two of padding
    // before a frame's start count as that frame's). -1 when the walk cannot reach pos.
    std::int64_t FrameAt(std::int64_t pos, const ReadAt& read);

    // The byte where frame n starts, walking as far as it must; -1 when the walk ends
    // before it.
    std::int64_t StartOf(std::int64_t n, const ReadAt& read);
    // Walks to the end of the stream (or the first thing that is no frame of it).
    void WalkAll(const ReadAt& read) { WalkTo(std::numeric_limits<std::int64_t>::max(), read); }
    bool WalkEnded() const { return m_next < 0; }
    // The byte just after the last frame walked.
    std::int64_t WalkedEnd() const { return m_walkedEnd; }

    std::size_t Known() const { return m_starts.size(); }

private:
    // The size of the frame whose header is h, 0 when it is no frame of this stream.
    unsigned FrameBytes(const std::uint8_t* h) const;
    // Walks on until a frame starts at or after pos, count frames are known or the
    // walk ends.
    void WalkTo(std::int64_t pos, const ReadAt& read,
                std::size_t count = std::numeric_limits<std::size_t>::max());

    std::vector<std::int64_t> m_starts;
    std::int64_t m_next = -1; // where the next header is looked for; -1: the walk is over
    std::int64_t m_walkedEnd = 0;
    std::uint8_t m_id[2] = {}; // version and layer bits, rate bits of the first frame
};
