#pragma once
// A compressed or high-resolution audio file (FLAC, Ogg Vorbis and Opus, AAC in MP4 or
// ADTS, WMA, WAV files with 24/32-bit, float, A-law, mu-law or ADPCM samples) decoded
// through FFmpeg's libraries into the 16-bit interleaved PCM the engine processes: the
// stream's own rate, mono or stereo as the stream is, more channels mixed down to
// stereo, more than 16 bits reduced with triangular dither.
//
// Positions, lengths and rates are in bytes of that decoded 16-bit stream. Reads and
// seeks decode, so they belong on the engine's refill thread, never on the device
// callback; the buffers they use are made when the file is opened.
#include "media/AudioSource.h"
#include "media/WaveFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class FfmpegSource final : public AudioSource {
public:
    enum class Geometry {
        Playback, // 1024 bytes rounded down to whole sample frames
        Export,   // 0.1 s of sound in whole sample frames
    };
    enum class Status {
        Ok,
        CannotOpen,   // missing, unreadable, or not a file FFmpeg recognises
        NoAudio,      // recognised, but holds no audio stream
        CannotDecode, // no decoder for the audio, or its first frame does not decode
        StreamFailed, // a read or a decode failed after the start
    };

    // Receives FFmpeg's log lines (level as FFmpeg numbers it, lower is worse). With no
    // handler, the default, nothing is printed. Called on whichever thread decodes.
    using LogHandler = void (*)(int level, const char* line);
    static void SetLogHandler(LogHandler handler);

    FfmpegSource();
    ~FfmpegSource() override;
    FfmpegSource(const FfmpegSource&) = delete;
    FfmpegSource& operator=(const FfmpegSource&) = delete;

    // What the opener knows beyond the file's name.
    struct Hints {
        // Asked while the file is read; true ends the open or the read as a failure
        // (Interrupted() then says so).
        std::function<bool()> cancelled;
        // Where the file's own header says its sound ends (a WAV file's data chunk), in
        // bytes from its start; 0 when it says nothing. A shorter file is read as far as
        // it goes, and MissingBytes() says what it lacked.
        std::int64_t announcedEnd = 0;
    };

    // Opens the file and decodes its first frame. Only a regular file is read: a
    // device or a FIFO is refused before anything is read from it. False on refusal,
    // with Failure() and Reason() saying why; the source is then closed.
    bool Open(const std::string& path, Geometry geometry, Hints hints);
    bool Open(const std::string& path, Geometry geometry = Geometry::Playback) {
        return Open(path, geometry, Hints());
    }
    void Close();
    bool IsOpen() const { return m_format != nullptr; }

    // Fills buffer with up to count bytes (rounded down to whole sample frames): the
    // bytes written, fewer than asked only at the end or before a failure; 0 at the
    // end of the stream; -1 once a read or decode has failed (Reason() says why).
    long Read(void* buffer, unsigned count);
    // Moves to byte pos of the decoded stream, rounded down to a sample frame: the
    // next Read starts exactly there. Returns the new position; a position beyond the
    // end leaves the source at its end. A failed seek makes the next Read fail.
    std::int64_t Seek(std::int64_t pos) override;
    void Rewind() override { Seek(0); }

    // A block of BlockSize() bytes, fewer only at the end. A failure mid-stream ends
    // the stream as its end does, with error set (EIO when FFmpeg's reason is not an
    // errno) and FFmpeg's words as its reason.
    BlockRead ReadBlock(std::uint8_t* out) override;
    unsigned BlockSize() const override { return m_blockSize; }

    std::int64_t Position() const override { return m_position * m_out.blockAlign; }
    // The length the container states; exact for lossless files, for lossy ones a
    // codec frame or so off what the decoder delivers.
    std::int64_t Length() const override { return m_lengthFrames * m_out.blockAlign; }
    double BytesPerSecond() const override { return m_out.avgBytesPerSec; }
    std::int64_t FramesAt(std::int64_t pos) const override {
        return m_out.blockAlign ? pos / m_out.blockAlign : 0;
    }
    PositionUnit Unit() const override { return PositionUnit::DecodedBytes; }
    bool PositionIsReadAhead() const override { return true; }
    AudioFormat Format() const override { return {m_out.channels, m_out.samplesPerSec}; }
    std::int64_t MissingBytes() const override;
    // PCM, 16 bits, one or two channels.
    const WaveFormatEx& OutFormat() const { return m_out; }

    Status Failure() const { return m_status; }
    const std::string& Reason() const { return m_reason; }
    // True when the last failure came from Hints::cancelled.
    bool Interrupted() const { return m_interrupted; }

    // The most sample frames a length or a position can be, whatever the file states
    // (they saturate there): over a year at the highest rate, and far enough from the
    // limits of 64 bits that bytes and microseconds of it can be counted without
    // overflow.
    static constexpr std::int64_t kMaxFrames = std::int64_t(1) << 44;

private:
    struct FreeFormat {
        void operator()(AVFormatContext* p) const;
    };
    struct FreeCodec {
        void operator()(AVCodecContext* p) const;
    };
    struct FreePacket {
        void operator()(AVPacket* p) const;
    };
    struct FreeFrame {
        void operator()(AVFrame* p) const;
    };
    struct FreeResampler {
        void operator()(SwrContext* p) const;
    };
    struct FreeInput {
        void operator()(AVIOContext* p) const;
    };

    // FFmpeg reads the file through these, from the descriptor opened here.
    static int ReadInput(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t SeekInput(void* opaque, std::int64_t offset, int whence);
    static int InterruptInput(void* opaque);
    bool OpenInput(const std::string& path);
    void CloseInput();

    bool Refuse(Status status, std::string reason);
    bool Fail(int averror);
    // Decodes the next frame into the PCM buffer. 1 with a frame, 0 at the end, -1 on
    // failure.
    int DecodeFrame();
    int ReceiveFrame();
    bool Convert();
    bool ConfigureResampler();
    bool SeekFrames(std::int64_t target);
    bool Restart();
    void ResetDither() { m_ditherState = 0x9E3779B97F4A7C15ull; }
    float TriangularNoise();

    int m_fd = -1;
    std::int64_t m_fileSize = 0;
    Hints m_hints;
    bool m_interrupted = false;
    std::unique_ptr<AVIOContext, FreeInput> m_input; // outlives m_format, which reads it
    std::unique_ptr<AVFormatContext, FreeFormat> m_format;
    std::unique_ptr<AVCodecContext, FreeCodec> m_codec;
    std::unique_ptr<AVPacket, FreePacket> m_packet;
    std::unique_ptr<AVFrame, FreeFrame> m_frame;
    std::unique_ptr<SwrContext, FreeResampler> m_resampler;
    int m_stream = -1;
    unsigned m_blockSize = 0;
    int m_error = 0; // errno of the failure, EIO when FFmpeg's is not one
    std::string m_path;
    Geometry m_geometry = Geometry::Playback;

    WaveFormatEx m_out;
    bool m_dither = false;       // the decoder's samples have more than 16 bits
    float m_quantiserOffset = 0; // 0.5 rounds (float samples), 0 truncates (integers)
    int m_inRate = 0;            // what the resampler is set up for
    int m_inFormat = -1;
    std::uint64_t m_inLayoutMask = 0;
    int m_inChannels = 0;
    // A WAV file's packets are cut to whole blocks of this many bytes (0: left as they
    // are), so a file that ends inside a sample frame decodes up to that frame.
    int m_wholeBlocks = 0;
    std::int64_t m_inBytesPerSecond = 0; // of the coded samples, when their size is fixed

    // Converted samples of the current frame: m_pcmFrames sample frames, of which the
    // first m_pcmUsed have been read.
    std::unique_ptr<std::int16_t[]> m_pcm;
    std::unique_ptr<float[]> m_wide; // the frame before the dither, when dithering
    int m_pcmCapacity = 0;           // sample frames
    int m_pcmFrames = 0;
    int m_pcmUsed = 0;

    std::int64_t m_position = 0; // sample frames from the start of the stream
    std::int64_t m_lengthFrames = 0;
    std::int64_t m_origin = 0;     // the first frame's time stamp, in sample frames
    std::int64_t m_frameStart = 0; // the current frame's first sample, in sample frames
    std::int64_t m_nextStart = 0;  // where a frame without a time stamp starts
    bool m_anchor = false;         // the next frame's stamp says where the stream is
    bool m_draining = false;       // the demuxer is done; the decoder is being flushed
    bool m_ended = false;
    std::uint64_t m_ditherState = 0;

    Status m_status = Status::Ok;
    std::string m_reason;
};
