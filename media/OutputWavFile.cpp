/*
 * Writes PCM into a WAV output in one of two ways, which Create picks from what already stands at
 * the target path. A missing or regular target is built in a hidden file through RIFF chunks whose
 * sizes Finish fills in before the rename; another kind of target gets a ready-made header and
 * then the bytes in order. Create comes first, then Append as often as needed, then Finish or
 * Discard. m_failed carries a failed write over to Finish, which then refuses to publish the file,
 * and m_direct tells the later calls which way was taken.
 */
#include "media/OutputWavFile.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;
// How often a FIFO without a reader is tried again.
constexpr auto kReaderPoll = std::chrono::milliseconds(20);

std::string RandomSuffix(std::mt19937_64& random) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, 'a');
    // The array's closing zero byte is left out of the choice, so that it never ends up in a file
    // name.
    for (char& c : suffix)
        c = kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

// The longest name the folder of path takes.
std::size_t NameMax(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, and pathconf needs a folder to ask about.
    const long max = ::pathconf(parent.empty() ? "." : parent.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 both for an error and for "no limit"; NAME_MAX stands in for either.
    return max > 0 ? std::size_t(max) : NAME_MAX;
}

// A reader that went away raises SIGPIPE, which would end a program that has not
// asked to ignore it (the player): while this lives the signal is held back on this
// thread and the write fails with EPIPE instead.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        // Asked before blocking: a SIGPIPE that was already pending is not ours, and the
        // destructor must leave it for its owner.
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~PipeSignalHeld() {
        if (!m_wasPending) {
            // The zero timeout makes this a poll. The signal our write raised has to be taken
            // before the old mask returns, or it would be delivered at that moment.
            const timespec none{};
            while (sigtimedwait(&m_pipe, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    // A copy would restore the mask a second time, perhaps while another holder still relies on
    // it.
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

// Least significant byte first, as RIFF stores numbers, whatever the machine's own order:
// 0x01020304 becomes 04 03 02 01.
void PutU32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

std::string OutputWavFile::ProposedName(const std::string& source) {
    const std::size_t dot = source.rfind('.');
    // For song.flac the dot is at 4 of 9 characters, so 5 remain, dot included. The separator test
    // rejects a dot that belongs to a folder, as in a.b/cd.
    if (dot != std::string::npos && source.size() - dot == 5 &&
        source.find_first_of("/\\", dot) == std::string::npos)
        return source.substr(0, dot + 1) + "cooked.wav";
    return (source.size() < 3 ? std::string() : source.substr(0, source.size() - 3)) + "cooked.wav";
}

std::string OutputWavFile::WritingName(const std::string& target, const std::string& suffix,
                                       std::size_t nameMax) {
    const std::filesystem::path path(target);
    std::string stem = path.filename().string();
    const std::size_t extra = 2 + suffix.size(); // the two dots
    if (stem.size() + extra > nameMax) {
        // With a limit of 255 and a suffix of 6, extra is 8 and at most 247 bytes of the name
        // stay. stem[keep] is the first byte cut off; if it continues a character, the cut moves
        // back to where that character starts.
        std::size_t keep = nameMax > extra ? nameMax - extra : 0;
        // Not inside a character: the hidden name stays readable in a file manager.
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
            --keep;
        stem.resize(keep);
    }
    return (path.parent_path() / ("." + stem + "." + suffix)).string();
}

// Returns false so that callers can refuse in one statement. ErrorText prefers text over the words
// for error.
bool OutputWavFile::Refuse(int error, std::string text) {
    m_errno = error;
    m_text = std::move(text);
    m_failed = true;
    return false;
}

bool OutputWavFile::Create(const std::string& path, const WaveFormatEx& format,
                           const std::function<bool()>& waitCancelled) {
    m_path = path;
    m_writingPath.clear();
    m_errno = 0;
    m_text.clear();
    m_failed = false;
    m_direct = false;
    m_directData = 0;
    m_ckRiff = ChunkInfo{};
    m_ckChunk = m_ckRiff;
    // What writing in place would have refused at once is refused before the export,
    // not after it, and a file the user may not change is not replaced behind its back.
    struct stat st {};
    if (path.empty())
        return Refuse(ENOENT);
    // Any failure of stat goes this way, not just a missing file; creating the hidden file then
    // reports a missing or closed folder.
    if (::stat(path.c_str(), &st) != 0)
        return CreateHidden(path, format);
    if (S_ISDIR(st.st_mode))
        return Refuse(EISDIR);
    if (!S_ISREG(st.st_mode))
        return OpenDirect(waitCancelled, format);
    // A rename asks only for rights on the folder, so without this test a read-only file would be
    // replaced.
    if (::access(path.c_str(), W_OK) != 0)
        return Refuse(errno);
    // A link keeps being a link: the file it leads to is the one replaced.
    struct stat link {};
    // Renaming onto the link would replace the link itself. Resolving it first also puts the
    // hidden file in the real file's folder.
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::canonical(path, ec);
        if (!ec)
            return CreateHidden(real.string(), format);
    }
    return CreateHidden(path, format);
}

// The file grows under a hidden name beside target and is renamed to it when done.
bool OutputWavFile::CreateHidden(const std::string& target, const WaveFormatEx& format) {
    const std::size_t nameMax = NameMax(target);
    // Tested here because WritingName shortens the hidden name: the export would run to its end
    // and only the rename would fail.
    if (std::filesystem::path(target).filename().string().size() > nameMax)
        return Refuse(ENAMETOOLONG);
    m_target = target;
    std::mt19937_64 random(std::random_device{}());
    bool created = false;
    // Only a name already taken is worth another suffix; other errors would just repeat.
    for (int attempt = 0; attempt < 100 && !created; ++attempt) {
        m_writingPath = WritingName(target, RandomSuffix(random), nameMax);
        created = m_file.Create(m_writingPath, /*mustBeNew=*/true);
        if (!created && m_file.LastError() != EEXIST)
            break;
    }
    if (!created) {
        // Discard removes whatever this names, and here that may be a file somebody else created.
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
    // The format chunk is ascended from before "data" begins. The data chunk and the RIFF chunk
    // around it stay open until Finish.
    ok = ok && m_file.CreateChunk(m_ckChunk, 0) && m_file.Write(fmt, sizeof fmt) == 16 &&
         m_file.Ascend(m_ckChunk);

    m_ckChunk.ckid = MakeFourCC("data");
    m_ckChunk.cksize = 0;
    ok = ok && m_file.CreateChunk(m_ckChunk, 0);
    m_dataOffset = m_file.Tell();
    if (!ok) {
        m_failed = true;
        Discard();
    }
    return ok;
}

// A device or a FIFO: opened as it is, without creating or truncating anything. The
// open never blocks; a FIFO without a reader is tried again until one comes.
bool OutputWavFile::OpenDirect(const std::function<bool()>& waitCancelled,
                               const WaveFormatEx& format) {
    int fd = -1;
    for (;;) {
        // Without O_NONBLOCK, opening a FIFO nobody reads would hang here and waitCancelled would
        // never be asked. With it the open fails with ENXIO.
        fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0)
            break;
        struct stat st {};
        if (errno != ENXIO || ::stat(m_path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode))
            return Refuse(errno);
        if (!waitCancelled)
            return Refuse(ENXIO, "no program is reading from this FIFO");
        // WaitInterrupted recognises the cancelled wait by this EINTR.
        if (waitCancelled())
            return Refuse(EINTR, "interrupted while waiting for a program to read from this FIFO");
        std::this_thread::sleep_for(kReaderPoll);
    }
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    // The descriptor is examined, since the path may have come to name something else after
    // Create's stat; a regular file must not be overwritten in place. Clearing O_NONBLOCK lets
    // later writes wait for a slow reader instead of failing with EAGAIN.
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // Picked before close, which may change errno.
        const int error = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? EAGAIN : errno;
        ::close(fd);
        return Refuse(error, error == EAGAIN ? "the file changed while it was opened" : "");
    }
    if (!m_file.AttachStream(fd)) {
        m_failed = true;
        return false;
    }
    m_direct = true;
    // Laid out by hand, as a stream cannot go back to fill in sizes: RIFF size at 4, format record
    // at 20, "data" at 36, its size at 40, samples from 44.
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0,   0,   0,  0, 'W', 'A',
                                'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0,   0};
    PutU32(header + 4, kUnknownSize);
    format.ToBytes(header + 20, 16);
    std::memcpy(header + 36, "data", 4);
    PutU32(header + 40, kUnknownSize);
    m_dataOffset = sizeof header;
    PipeSignalHeld held;
    if (m_file.Write(header, sizeof header) != long(sizeof header)) {
        m_failed = true;
        m_file.Close();
        return false;
    }
    return true;
}

bool OutputWavFile::Append(const void* data, unsigned count) {
    if (m_failed || !m_file.IsOpen())
        return false;
    if (m_direct) {
        PipeSignalHeld held;
        if (count > 0 && m_file.Write(data, long(count)) != long(count))
            m_failed = true;
        // Counted even after a failed write, which does no harm: Finish looks at the parity only
        // when nothing has failed.
        m_directData += count;
        return !m_failed;
    }
    if (count > 0 && m_file.Write(data, long(count)) != long(count))
        m_failed = true;
    return !m_failed;
}

bool OutputWavFile::Finish() {
    if (!m_file.IsOpen())
        return false;
    if (m_direct) {
        PipeSignalHeld held;
        const unsigned char pad = 0;
        bool ok = !m_failed && ((m_directData & 1) == 0 || m_file.Write(&pad, 1) == 1);
        // Close stands first so that it runs even when ok is already false; its own failure counts
        // too.
        ok = m_file.Close() && ok;
        m_failed = !ok;
        return ok;
    }
    // Inner chunk before outer, since the RIFF size covers the data chunk.
    bool ok = !m_failed && m_file.Ascend(m_ckChunk) && m_file.Ascend(m_ckRiff);
    ok = m_file.Close() && ok;
    // Reached only after a successful close, so a late write error cannot put a damaged file in
    // the target's place.
    if (ok && std::rename(m_writingPath.c_str(), m_target.c_str()) != 0) {
        m_errno = errno;
        ok = false;
    }
    if (!ok && !m_writingPath.empty())
        std::remove(m_writingPath.c_str());
    m_writingPath.clear();
    m_failed = !ok;
    return ok;
}

void OutputWavFile::Discard() {
    // Bytes already sent cannot be taken back, and the device or FIFO itself must not be deleted.
    if (m_direct) {
        PipeSignalHeld held;
        m_file.Close();
        return;
    }
    m_file.Close();
    if (!m_writingPath.empty())
        std::remove(m_writingPath.c_str());
    m_writingPath.clear();
}

std::string OutputWavFile::ErrorText() const {
    if (!m_text.empty())
        return m_text;
    // With no errno of our own, the failure lies in the RIFF file, which keeps its own words.
    return m_errno ? std::strerror(m_errno) : m_file.LastErrorText();
}
