/*
 * Writes a WAV file under a temporary name and renames it over the target at the end. The order is
 * Create, then Append as often as needed, then Finish or Discard. A failure sets m_failed, which
 * makes later Appends fail and Finish delete the file instead of renaming it.
 */
#include "OutputWavFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ".song.cooked.wav.k3x9qa" beside song.cooked.wav.
std::string WritingName(const std::string& path, std::mt19937_64& random) {
    // Staying in the target's folder keeps both names on one file system, which rename requires.
    const std::filesystem::path target(path);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, 'a');
    for (char& c : suffix)
        c = kLetters[random() % (sizeof kLetters - 1)];
    return (target.parent_path() / ("." + target.filename().string() + "." + suffix)).string();
}

} // namespace

std::string OutputWavFile::ProposedName(const std::string& source) {
    const std::size_t dot = source.rfind('.');
    if (dot != std::string::npos && source.size() - dot == 5 &&
        source.find_first_of("/\\", dot) == std::string::npos)
        return source.substr(0, dot + 1) + "cooked.wav";
    // Cuts three characters whatever they are, so the dot of "song.mp3" stays; a shorter name
    // gives just "cooked.wav".
    return (source.size() < 3 ? std::string() : source.substr(0, source.size() - 3)) + "cooked.wav";
}

bool OutputWavFile::Refuse(int error) {
    m_errno = error;
    m_failed = true;
    return false;
}

bool OutputWavFile::Create(const std::string& path, const WaveFormatEx& format) {
    m_path = path;
    m_writingPath.clear();
    m_errno = 0;
    m_failed = false;
    m_ckRiff = ChunkInfo{};
    m_ckChunk = m_ckRiff;
    // What writing in place would have refused at once is refused before the export,
    // not after it, and a file the user may not change is not replaced behind its back.
    struct stat st {};
    if (path.empty())
        return Refuse(ENOENT);
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Refuse(EISDIR);
        // rename asks for permission on the folder, not on the file it replaces, so a read-only
        // target has to be caught here.
        if (::access(path.c_str(), W_OK) != 0)
            return Refuse(errno);
    }
    std::mt19937_64 random(std::random_device{}());
    bool created = false;
    for (int attempt = 0; attempt < 100 && !created; ++attempt) {
        m_writingPath = WritingName(path, random);
        created = m_file.Create(m_writingPath, /*mustBeNew=*/true);
        if (!created && m_file.LastError() != EEXIST)
            break;
    }
    if (!created) {
        // The last name tried may belong to someone else's file; forgetting it keeps Discard from
        // deleting that file.
        m_writingPath.clear();
        m_failed = true;
        return false;
    }
    m_ckRiff.fccType = MakeFourCC("WAVE");
    bool ok = m_file.CreateChunk(m_ckRiff, RiffFile::kCreateRiff);

    m_ckChunk.ckid = MakeFourCC("fmt ");
    m_ckChunk.cksize = 16;
    unsigned char fmt[16];
    format.ToBytes(fmt, sizeof fmt);
    ok = ok && m_file.CreateChunk(m_ckChunk, 0) && m_file.Write(fmt, sizeof fmt) == 16 &&
         m_file.Ascend(m_ckChunk);

    m_ckChunk.ckid = MakeFourCC("data");
    m_ckChunk.cksize = 0;
    ok = ok && m_file.CreateChunk(m_ckChunk, 0);
    // 12 bytes of RIFF header, 24 of "fmt " and 8 of "data" header put this at 44.
    m_nDataOffset = m_file.Tell();
    if (!ok) {
        m_failed = true;
        Discard();
    }
    return ok;
}

bool OutputWavFile::Append(const void* data, unsigned count) {
    if (m_failed || !m_file.IsOpen())
        return false;
    if (count > 0 && m_file.Write(data, long(count)) != long(count))
        m_failed = true;
    return !m_failed;
}

bool OutputWavFile::Finish() {
    if (!m_file.IsOpen())
        return false;
    // The inner chunk is closed before the RIFF chunk that contains it. A failed Append skips
    // both.
    bool ok = !m_failed && m_file.Ascend(m_ckChunk) && m_file.Ascend(m_ckRiff);
    // Close comes first in the expression so that it runs after a failure too, and its own failure
    // prevents the rename.
    ok = m_file.Close() && ok;
    if (ok && std::rename(m_writingPath.c_str(), m_path.c_str()) != 0) {
        m_errno = errno;
        ok = false;
    }
    if (!ok && !m_writingPath.empty())
        std::remove(m_writingPath.c_str());
    // With the name cleared, a Discard after Finish deletes nothing.
    m_writingPath.clear();
    m_failed = !ok;
    return ok;
}

void OutputWavFile::Discard() {
    m_file.Close();
    if (!m_writingPath.empty())
        std::remove(m_writingPath.c_str());
    m_writingPath.clear();
}

std::string OutputWavFile::ErrorText() const {
    // m_errno is set by Refuse and by a failed rename; while it is 0 the reason comes from the
    // RIFF file.
    return m_errno ? std::strerror(m_errno) : m_file.LastErrorText();
}
