/*
 * Keeps one growing WAV file per record path in a process-wide table and hands it to each device
 * that asks with the same rate and channels. Create leaves the RIFF and data chunks open, Write
 * appends samples to them, and Finish brings both sizes up to date without closing the file. Write
 * and Finish share m_mutex, so a size update never lands in the middle of an append.
 */
#include "platform/audio/SessionRecording.h"

#include <map>

namespace {

struct Session {
    std::shared_ptr<SessionRecording> current;
    int files = 0; // files begun for this name
};

// "out-2.wav" for the second file of "out.wav".
std::string NumberedPath(const std::string& path, int number) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot counts only behind the last slash: "a.b/out" becomes "a.b/out-2".
    const std::size_t at =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    return path.substr(0, at) + "-" + std::to_string(number) + path.substr(at);
}

} // namespace

std::shared_ptr<SessionRecording> SessionRecording::For(const std::string& path,
                                                        const SoundFormat& format) {
    static std::mutex lock;
    static std::map<std::string, Session> sessions;
    std::lock_guard guard(lock);
    Session& session = sessions[path];
    if (session.current && session.current->m_format.channels == format.channels &&
        session.current->m_format.rate == format.rate)
        return session.current;
    const std::string name = session.files == 0 ? path : NumberedPath(path, session.files + 1);
    std::shared_ptr<SessionRecording> recording(new SessionRecording(format));
    if (!recording->Create(name))
        return nullptr;
    // Counted only after a successful creation, so a failed name is tried again by the next call.
    ++session.files;
    session.current = recording;
    return recording;
}

SessionRecording::~SessionRecording() {
    Finish();
    m_file.Close();
}

bool SessionRecording::Create(const std::string& path) {
    if (!m_file.Create(path))
        return false;
    m_riff.fccType = MakeFourCC("WAVE");
    ChunkInfo fmt;
    fmt.ckid = MakeFourCC("fmt ");
    fmt.cksize = 16;
    unsigned char body[16];
    const std::uint16_t align = std::uint16_t(m_format.channels * 2);
    const std::uint32_t fields[] = {
        1, m_format.channels, m_format.rate, m_format.rate * align, align, 16};
    const int widths[] = {2, 2, 4, 4, 2, 2};
    int at = 0;
    // Low byte first on any machine: stereo at 44100 has 176400 bytes per second, stored as 16,
    // 177, 2, 0.
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < widths[f]; ++i)
            body[at++] = std::uint8_t(fields[f] >> (8 * i));
    m_data.ckid = MakeFourCC("data");
    return m_file.CreateChunk(m_riff, RiffFile::kCreateRiff) && m_file.CreateChunk(fmt, 0) &&
           m_file.Write(body, 16) == 16 && m_file.Ascend(fmt) && m_file.CreateChunk(m_data, 0);
}

void SessionRecording::Write(const void* data, long bytes) {
    std::lock_guard guard(m_mutex);
    if (m_file.IsOpen())
        m_file.Write(data, bytes);
}

void SessionRecording::Finish() {
    std::lock_guard guard(m_mutex);
    if (!m_file.IsOpen())
        return;
    // The data chunk is the file's last and holds whole 16-bit frames (an even size):
    // after both sizes are written the file ends where the next samples go.
    m_file.Ascend(m_data);
    m_file.Ascend(m_riff);
    // Marked dirty again so that the next Finish rewrites the sizes to cover samples appended
    // since.
    m_data.flags |= RiffFile::kDirty;
    m_riff.flags |= RiffFile::kDirty;
}
