#pragma once
// A RIFF WAVE file as the source of an engine: validation, the format of the
// processed blocks, the block geometry, and block reads bounded by the "data" chunk.
#include "ResourceModule.h"
#include "RiffFile.h"
#include "WaveFormat.h"

#include <cstdint>
#include <string>

class WavSource {
public:
    enum class Geometry {
        Playback, // 1024 bytes rounded down to the source's block alignment
        Export,   // 0.1 s of processed sound, aligned to the processed block alignment
    };

    // Opens and validates the file, leaving it at its first sample byte. On refusal
    // the user is shown the skin module's message (caption: string 3) and the file is
    // closed again.
    bool Open(const std::string& path, HINSTANCE module, Geometry geometry);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }

    // Reads up to count bytes of sample data; never past the end of the "data" chunk.
    // Bytes read, 0 at the end, -1 on error.
    long Read(void* buffer, unsigned count);
    // Position in bytes of sample data (file position minus the data offset).
    std::int64_t ReadPosition() const;
    // pos rounded down to the block alignment; the file is positioned there. Returns
    // the aligned position.
    std::uint32_t Seek(std::uint32_t pos);
    void Rewind();

    const WaveFormatEx& SourceFormat() const { return m_wfxSource; }
    const WaveFormatEx& OutFormat() const { return m_wfxOut; }
    unsigned BufferSize() const { return m_nBufferSize; }
    unsigned ReadSize() const { return m_nReadSize; }
    std::int64_t DataOffset() const { return m_nDataOffset; }
    std::uint32_t Length() const { return m_ckData.cksize; }
    const ChunkInfo& RiffChunk() const { return m_ckRiff; }
    const ChunkInfo& DataChunk() const { return m_ckData; }

private:
    bool Refuse(HINSTANCE module, unsigned stringId);

    RiffFile m_file;
    ChunkInfo m_ckRiff;
    ChunkInfo m_ckData;
    WaveFormatEx m_wfxSource;
    WaveFormatEx m_wfxOut;
    unsigned m_nBufferSize = 0;
    unsigned m_nReadSize = 0;
    std::int64_t m_nDataOffset = 0;
};
