#pragma once
// The MPEG audio decoder behind the MP3 source: a conversion stream from an MPEG
// Layer III stream to 16-bit signed interleaved PCM, fed with the file's bytes in
// blocks of any size. Frames of other layers, and frames at another rate than the
// stream's, are passed over. Partial frames are kept for the next conversion; PCM
// that does not fit the destination waits in the stream for the next conversion.
//
// Format records cross this interface as the wave format record's 18 little-endian
// bytes (tag, channels, rate, bytes per second, block alignment, bits, extra size).
#include <cstddef>
#include <cstdint>

struct mpg123_handle_struct;

// Why a stream could not be opened.
enum class Mp3StreamError {
    None,
    InvalidHandle, // the decoder handle could not be made usable
    NoMemory,      // the decoder could not allocate its state
    InvalidFlag,   // a decoder flag was refused
    InvalidParam,  // a decoder parameter was refused
    NotPossible,   // the decoder cannot produce the requested PCM format
    Failed,        // any other failure
};

// The source and destination of one conversion.
struct Mp3StreamHeader {
    std::uint32_t structSize = sizeof(Mp3StreamHeader);
    std::uint32_t status = 0;
    std::uintptr_t user = 0;
    const std::uint8_t* src = nullptr;
    std::uint32_t srcLength = 0;
    std::uint32_t srcLengthUsed = 0; // always all of srcLength
    std::uintptr_t srcUser = 0;
    std::uint8_t* dst = nullptr;
    std::uint32_t dstLength = 0;
    std::uint32_t dstLengthUsed = 0; // PCM bytes written to dst
    std::uintptr_t dstUser = 0;
};

// What the first frame header says about the stream.
struct Mp3StreamFormat {
    std::uint16_t channels = 0;       // 1 or 2
    std::uint32_t samplesPerSec = 0;  // one of the nine MPEG rates
    std::uint32_t avgBytesPerSec = 0; // 0 for a free-format stream
};

class Mp3DecodeStream {
public:
    static constexpr std::uint16_t kFormatPcm = 1;
    static constexpr std::size_t kFormatRecordSize = 18;

    Mp3DecodeStream() = default;
    ~Mp3DecodeStream() { Close(); }
    Mp3DecodeStream(const Mp3DecodeStream&) = delete;
    Mp3DecodeStream& operator=(const Mp3DecodeStream&) = delete;

    // Format size query: the largest format record the decoder proposes, in bytes.
    static std::uint32_t MaxFormatSize();

    // Format proposal: writes the PCM format for the stream into record (size bytes)
    // when the record's format tag asks for PCM and the decoder can produce 16-bit
    // PCM with the stream's channels and rate. False when it cannot.
    static bool SuggestPcm(const Mp3StreamFormat& source, std::uint8_t* record, std::size_t size);

    // Stream open: source to the PCM record that SuggestPcm proposed.
    Mp3StreamError Open(const Mp3StreamFormat& source, const std::uint8_t* pcmRecord);
    bool IsOpen() const { return m_handle != nullptr; }

    // Size query: the most PCM bytes that one conversion of sourceBytes bytes ever
    // writes. False when the stream is not open.
    bool SourceToPcmSize(std::uint32_t sourceBytes, std::uint32_t* pcmBytes) const;

    // Conversion: takes all srcLength bytes, writes at most dstLength PCM bytes
    // (whole sample frames) and reports them in dstLengthUsed.
    void Convert(Mp3StreamHeader& header);

    // Drops every buffered byte and sample: the next conversion starts a fresh stream
    // and decodes from the first frame it finds (after a seek or a rewind).
    void Reset();

    // Stream close.
    void Close();

private:
    bool AllowRates();
    bool StartFeed();
    bool OutputMatches();
    // Copies up to room bytes of the last decoded frame that have not been delivered.
    std::size_t TakePending(std::uint8_t* dst, std::size_t room);

    mpg123_handle_struct* m_handle = nullptr;
    Mp3StreamFormat m_source;
    std::uint16_t m_channels = 0;
    std::uint32_t m_samplesPerSec = 0;
    bool m_foreign = false; // the decoder's current output is not at the stream's rate
    // What did not fit the destination of the last conversion: the rest of the last
    // decoded frame, in the library's buffer until the next frame is read.
    const std::uint8_t* m_pending = nullptr;
    std::size_t m_pendingBytes = 0;
};
