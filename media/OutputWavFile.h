#pragma once
// The processed-sound output: a 44-byte RIFF WAVE header ("fmt " of 16 bytes, then
// "data") followed by 16-bit PCM. Both size fields are written when the file is
// finished; an odd data length gets a pad byte.
//
// The file grows under a hidden name of its own in the target's folder and takes the
// target's name only once it is complete, so an export that is killed or fails never
// leaves a file that passes for the song, nor harms a file that was there before.
// A target that exists and is no regular file (a device such as /dev/null, a FIFO) is
// written into directly, as any Unix tool would, and never replaced: it takes the
// bytes in order, so the header carries the "unknown length" sizes 0xFFFFFFFF that
// streaming readers take as "until the end".
#include "media/WaveFormat.h"
#include "platform/audio/RiffFile.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

class OutputWavFile {
public:
    // The name proposed for the processed sound of source: its last three characters
    // replaced by "cooked.wav" (song.mp3 gives song.cooked.wav), or the whole of a
    // four-letter extension (song.flac gives song.cooked.wav).
    static std::string ProposedName(const std::string& source);
    // The hidden name the file grows under: "." + the target's name + "." + suffix in
    // the target's folder, its stem shortened (on a UTF-8 character boundary) where
    // the whole would be longer than nameMax bytes.
    static std::string WritingName(const std::string& target, const std::string& suffix,
                                   std::size_t nameMax);

    // Creates the file that will become path and writes its headers with zero sizes.
    // Refused (with the reason) when path is a folder or a file the user may not write.
    // A FIFO that nobody reads yet is waited for while waitCancelled (when given)
    // says no; without it, such a FIFO is refused.
    bool Create(const std::string& path, const WaveFormatEx& format,
                const std::function<bool()>& waitCancelled = {});
    // Appends sample bytes. After the first failure every call fails.
    bool Append(const void* data, unsigned count);
    // Writes the sizes and the pad byte, closes the file and gives it its name. False
    // (and nothing renamed) when any write since Create failed.
    bool Finish();
    // Closes the file without finishing it and deletes it; path is left as it was.
    void Discard();

    bool IsOpen() const { return m_file.IsOpen(); }
    std::int64_t DataOffset() const { return m_dataOffset; }
    const std::string& Path() const { return m_path; }
    // The name the file has while it is written; empty when the target is written
    // directly.
    const std::string& WritingPath() const { return m_writingPath; }
    // Create gave up waiting for a FIFO's reader because it was cancelled.
    bool WaitInterrupted() const { return m_errno == EINTR; }
    // Why the last operation failed.
    std::string ErrorText() const;

private:
    bool Refuse(int error, std::string text = {});
    bool CreateHidden(const std::string& target, const WaveFormatEx& format);
    bool OpenDirect(const std::function<bool()>& waitCancelled, const WaveFormatEx& format);

    RiffFile m_file;
    ChunkInfo m_ckRiff;
    ChunkInfo m_ckChunk;
    std::int64_t m_dataOffset = 0;

    std::string m_path;
    std::string m_target; // what the finished file is renamed to: path, or where its link leads
    std::string m_writingPath;
    int m_errno = 0;    // a failure of our own, outside the RIFF file
    std::string m_text; // its words, where errno's would mislead
    bool m_failed = false;
    bool m_direct = false;          // writing into a device or FIFO in order
    std::uint64_t m_directData = 0; // data bytes written there
};
