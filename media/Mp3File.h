#pragma once
// An MP3 file as an MP3 source reads it: plain reads, the search for the first frame,
// the first frame's header and the format record that describes the stream.
#include "media/WaveFormat.h"

#include <cstdint>
#include <functional>
#include <string>

// The fields of an MPEG audio frame header that the source uses.
struct Mp3FrameHeader {
    static constexpr unsigned kMpeg1 = 3;
    static constexpr unsigned kMpeg2 = 2;
    static constexpr unsigned kMpeg25 = 0;
    static constexpr unsigned kVersionReserved = 1;
    static constexpr unsigned kLayer3 = 1;
    static constexpr unsigned kSingleChannel = 3;

    unsigned version = 0;       // bits 4 and 3 of byte 1
    unsigned layer = 0;         // bits 2 and 1 of byte 1
    unsigned bitrateIndex = 0;  // bits 7 to 4 of byte 2
    unsigned samplingIndex = 0; // bits 3 and 2 of byte 2
    unsigned channelMode = 0;   // bits 7 and 6 of byte 3

    static Mp3FrameHeader Parse(const std::uint8_t (&bytes)[4]);

    // Layer III bitrate in kbit/s; 0 for free format (index 0) and index 15.
    unsigned BitrateKbps() const;
    // Sampling rate in Hz; 0 for the reserved index 3 or the reserved version.
    unsigned SampleRate() const;
    unsigned Channels() const { return channelMode == kSingleChannel ? 1 : 2; }
};

class Mp3File {
public:
    Mp3File() = default;
    ~Mp3File() { Close(); }
    Mp3File(const Mp3File&) = delete;
    Mp3File& operator=(const Mp3File&) = delete;

    // Opens the file for reading. False when it cannot be opened (LastError says why)
    // or is no regular file (NotRegular says what it is).
    bool Open(const std::string& path);
    const char* NotRegular() const { return m_notRegular; }
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Positions the file at the first frame header: a byte 0xFF followed by a byte
    // whose three highest bits are set, where the frame it announces is followed by a
    // run of frames of the same stream (or the end of the file); searched from the start of
    // the file, or from just after the ID3v2 tags that the file begins with. False
    // when there is none, or when cancelled (asked between reads) said to stop
    // (Cancelled() then says so).
    bool FindFirstFrame(const std::function<bool()>& cancelled = {});
    bool Cancelled() const { return m_cancelled; }
    // The four header bytes at the current position; the position does not move.
    // False when fewer than four bytes remain.
    bool PeekHeader(std::uint8_t (&bytes)[4]);

    // Reads up to count bytes at the current position: bytes read, 0 at the end of the
    // file, -1 when the read fails (LastError says why).
    long Read(void* buffer, unsigned count);
    // errno of the last failed open or read.
    int LastError() const { return m_errno; }
    // Byte offset from the start of the file; 0 when no file is open.
    std::int64_t Tell() const;
    // The file's size in bytes; 0 when no file is open.
    std::int64_t Size() const;
    // Moves to byte pos from the start of the file, with no regard to frames.
    void Seek(std::int64_t pos);
    // Reads up to count bytes at offset at without moving the file position: the bytes
    // read, fewer at the end of the file or where a read fails.
    long ReadAt(std::int64_t at, void* buffer, unsigned count) const;

    // The stream description of a first frame's header (format tag 0x55).
    static Mp3WaveFormat FormatOf(const Mp3FrameHeader& header);

private:
    std::int64_t SkipId3v2Tags();
    enum class Candidate { Frame, NotFrame, Reserved };
    Candidate Check(std::int64_t at) const;
    bool FreeFormatRun(std::int64_t at, const std::uint8_t (&header)[4]) const;
    // Frames that must agree, the candidate among them, before it is taken.
    static constexpr int kRun = 4;

    int m_fd = -1;
    int m_errno = 0;
    const char* m_notRegular = nullptr;
    bool m_cancelled = false;
};
