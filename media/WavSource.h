#pragma once
// A RIFF WAVE file as an audio source: validation, the block geometry, and blocks of
// 16-bit PCM, mono or stereo, read from the "data" chunk (8-bit samples are widened). Positions are
// bytes of sample data from the first sample byte.
#include "media/AudioSource.h"
#include "media/Result.h"
#include "media/WaveFormat.h"
#include "platform/audio/RiffFile.h"

#include <cstdint>
#include <memory>
#include <string>

class WavSource final : public AudioSource {
public:
    enum class Geometry {
        Playback, // 1024 bytes rounded down to the source's block alignment
        Export,   // 0.1 s of processed sound, aligned to the processed block alignment
    };

    // Opens and validates the file, leaving it at its first sample byte. On refusal
    // the file is closed again and the result says why.
    Result Open(const std::string& path, Geometry geometry);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }

    BlockRead ReadBlock(std::uint8_t* out) override;
    // pos rounded down to the block alignment; the file is positioned there.
    std::int64_t Seek(std::int64_t pos) override;
    void Rewind() override;
    std::int64_t Position() const override { return ReadPosition(); }
    std::int64_t Length() const override { return m_ckData.cksize; }
    double BytesPerSecond() const override { return m_sourceFormat.avgBytesPerSec; }
    std::int64_t FramesAt(std::int64_t pos) const override;
    std::int64_t PositionOfFrame(std::int64_t frame) const override {
        return frame < 0 ? 0 : frame * m_sourceFormat.blockAlign;
    }
    PositionUnit Unit() const override { return PositionUnit::DataBytes; }
    bool PositionIsReadAhead() const override { return false; }
    AudioFormat Format() const override;
    unsigned BlockSize() const override { return m_bufferSize; }
    std::int64_t MissingBytes() const override { return m_missing; }

    // Reads up to count bytes of sample data; never past the end of the "data" chunk.
    // Bytes read, 0 at the end, -1 on error (LastError() says which).
    long Read(void* buffer, unsigned count);
    int LastError() const { return m_file.LastError(); }
    // Position in bytes of sample data (file position minus the data offset).
    std::int64_t ReadPosition() const;

    const WaveFormatEx& SourceFormat() const { return m_sourceFormat; }
    // The format of the processed blocks: 16-bit PCM with the source's channels and rate.
    const WaveFormatEx& OutFormat() const { return m_outFormat; }
    unsigned BufferSize() const { return m_bufferSize; }
    unsigned ReadSize() const { return m_readSize; }
    std::int64_t DataOffset() const { return m_dataOffset; }

private:
    Result Refuse(ErrorKind kind, const std::string& path);
    bool ReadFormat();

    RiffFile m_file;
    ChunkInfo m_ckRiff;
    ChunkInfo m_ckData;
    WaveFormatEx m_sourceFormat;
    WaveFormatEx m_outFormat;
    // The extensible record's sub-format identifier; m_subFormat is null without one.
    unsigned char m_subFormatBytes[16] = {};
    const unsigned char* m_subFormat = nullptr;
    unsigned m_bufferSize = 0;
    unsigned m_readSize = 0;
    std::int64_t m_dataOffset = 0;
    // What the data chunk announced beyond the end of the file, once read to there.
    std::int64_t m_missing = 0;
    // 8-bit samples are read here and widened into the block.
    std::unique_ptr<std::uint8_t[]> m_narrow;
};
