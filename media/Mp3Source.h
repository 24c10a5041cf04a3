#pragma once
// An MP3 file as an audio source: the file (Mp3File), the decoder stream that turns
// its bytes into 16-bit PCM, and the buffers of one conversion. Each block is one
// conversion of the next 500 bytes of the file. Positions are bytes of the file from
// its first byte, the read position, which runs ahead of what is heard; the time of a
// position comes from walking the frames (Mp3FrameIndex), so an ID3v2 tag or a
// varying bit rate does not move it.
#include "media/AudioSource.h"
#include "media/Mp3File.h"
#include "media/Mp3FrameIndex.h"
#include "media/Mp3Toc.h"
#include "media/Result.h"
#include "media/WaveFormat.h"
#include "platform/audio/Mp3DecodeStream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Mp3Source final : public AudioSource {
public:
    // Bytes of the file per conversion.
    static constexpr unsigned kSourceBlock = 500;

    Mp3Source() = default;
    ~Mp3Source() override { Close(); }
    Mp3Source(const Mp3Source&) = delete;
    Mp3Source& operator=(const Mp3Source&) = delete;

    // Opens the file, finds its first frame, checks its header and sets up the
    // decoder; the file stays at its first frame. On refusal nothing stays open.
    // cancelled, when given, is asked during the search for the first frame; true
    // ends the open with Interrupted.
    Result Open(const std::string& path, const std::function<bool()>& cancelled = {});
    void Close();
    bool IsOpen() const { return m_stream.IsOpen(); }

    BlockRead ReadBlock(std::uint8_t* out) override;
    // The file to byte pos (no frame alignment); the decoder drops what it holds and
    // resynchronises on the next frame.
    std::int64_t Seek(std::int64_t pos) override;
    void Rewind() override { Seek(0); }
    std::int64_t Position() const override { return m_file.Tell(); }
    std::int64_t Length() const override { return m_file.Size(); }
    double BytesPerSecond() const override { return m_format.wfx.avgBytesPerSec; }
    std::int64_t FramesAt(std::int64_t pos) const override;
    // From the header frame's count where it has one, else by walking every frame;
    // never from the first frame's bit rate where either can be had.
    std::int64_t LengthFrames() const override;
    // The start of the frame whose sound holds frame.
    std::int64_t PositionOfFrame(std::int64_t frame) const override;
    PositionUnit Unit() const override { return PositionUnit::FileBytes; }
    bool PositionIsReadAhead() const override { return true; }
    AudioFormat Format() const override { return m_pcm; }
    unsigned BlockSize() const override { return m_pcmBound; }
    bool MustDecodeSound() const override { return true; }

    // The stream's description from its first frame header.
    const Mp3WaveFormat& StreamFormat() const { return m_format; }

private:
    Result SetUpDecoder(const std::string& path, const std::function<bool()>& cancelled);
    void ReadToc();

    Mp3File m_file;
    Mp3WaveFormat m_format;
    Mp3Toc m_toc; // the time of a byte position, from the first frame
    // The exact time of a byte position, walked as far as a seek asks (UI thread, under
    // the engine's fill lock, like every other call).
    mutable Mp3FrameIndex m_index;
    mutable std::int64_t m_lengthFrames = -1; // -1: not yet counted
    Mp3DecodeStream m_stream;
    Mp3StreamHeader m_header;
    AudioFormat m_pcm;
    std::unique_ptr<std::uint8_t[]> m_input; // the file bytes of one conversion
    unsigned m_pcmBound = 0;                 // the decoder's bound on the PCM of one conversion
};
