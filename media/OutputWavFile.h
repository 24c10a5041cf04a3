#pragma once
// The processed-sound output: a 44-byte RIFF WAVE header ("fmt " of 16 bytes, then
// "data") followed by 16-bit PCM. Both size fields are written when the file is
// finished; an odd data length gets a pad byte.
//
// The file grows under a hidden name of its own in the target's folder and takes the
// target's name only once it is complete, so an export that is killed or fails never
// leaves a file that passes for the song, nor harms a file that was there before.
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

    // Creates the file that will become path and writes its headers with zero sizes.
    // Refused (with the reason) when path is a folder or a file the user may not write.
    bool Create(const std::string& path, const WaveFormatEx& format);
    // Appends sample bytes. After the first failure every call fails.
    bool Append(const void* data, unsigned count);
    // Writes the sizes and the pad byte, closes the file and gives it its name. False
    // (and nothing renamed) when any write since Create failed.
    bool Finish();
    // Closes the file without finishing it and deletes it; path is left as it was.
    void Discard();

    bool IsOpen() const { return m_file.IsOpen(); }
    std::int64_t DataOffset() const { return m_nDataOffset; }
    const std::string& Path() const { return m_path; }
    // The name the file has while it is written.
    const std::string& WritingPath() const { return m_writingPath; }
    // Why the last operation failed.
    std::string ErrorText() const;

private:
    RiffFile m_file;
    ChunkInfo m_ckRiff;
    ChunkInfo m_ckChunk;
    std::int64_t m_nDataOffset = 0;
    bool Refuse(int error);

    std::string m_path;
    std::string m_writingPath;
    int m_errno = 0; // a failure of our own, outside the RIFF file
    bool m_failed = false;
};
