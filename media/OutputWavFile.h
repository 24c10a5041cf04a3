#pragma once
// The processed-sound output: a 44-byte RIFF WAVE header ("fmt " of 16 bytes, then
// "data") followed by 16-bit PCM. Both size fields are written when the file is
// finished; an odd data length gets a pad byte.
#include "RiffFile.h"
#include "WaveFormat.h"

#include <cstdint>
#include <string>

class OutputWavFile {
public:
    // The name proposed for the processed sound of source: its last three characters
    // replaced by "cooked.wav" (song.mp3 gives song.cooked.wav), or the whole of a
    // four-letter extension (song.flac gives song.cooked.wav).
    static std::string ProposedName(const std::string& source);

    // Creates (or truncates) the file and writes its headers with zero sizes.
    bool Create(const std::string& path, const WaveFormatEx& format);
    // Appends sample bytes. After the first failure every call fails.
    bool Append(const void* data, unsigned count);
    // Writes the sizes and the pad byte and closes the file. False when any write
    // since Create failed.
    bool Finish();
    // Closes the file without finishing it and deletes it.
    void Discard();

    bool IsOpen() const { return m_file.IsOpen(); }
    std::int64_t DataOffset() const { return m_nDataOffset; }
    const std::string& Path() const { return m_path; }
    // Why the last operation failed.
    std::string ErrorText() const { return m_file.LastErrorText(); }

private:
    RiffFile m_file;
    ChunkInfo m_ckRiff;
    ChunkInfo m_ckChunk;
    std::int64_t m_nDataOffset = 0;
    std::string m_path;
    bool m_failed = false;
};
