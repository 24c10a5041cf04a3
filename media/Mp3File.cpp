#include "Mp3File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Layer III bitrates in kbit/s: ISO/IEC 11172-3 for MPEG-1, ISO/IEC 13818-3 for the
// lower sampling frequencies of MPEG-2 and MPEG-2.5.
constexpr unsigned kMpeg1Bitrates[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                         112, 128, 160, 192, 224, 256, 320, 0};
constexpr unsigned kLsfBitrates[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                       64, 80, 96, 112, 128, 144, 160, 0};

constexpr unsigned kRates[3][3] = {
    {44100, 48000, 32000}, // MPEG-1
    {22050, 24000, 16000}, // MPEG-2
    {11025, 12000, 8000},  // MPEG-2.5
};

constexpr std::uint16_t kMpegLayer3IdMpeg = 1;
constexpr std::uint32_t kMpegLayer3FlagPaddingOff = 2;
constexpr std::uint16_t kMpegLayer3ExtraSize = 12;
constexpr std::uint16_t kCodecDelay = 1393;

constexpr std::size_t kId3HeaderSize = 10;

} // namespace

Mp3FrameHeader Mp3FrameHeader::Parse(const std::uint8_t (&b)[4]) {
    Mp3FrameHeader h;
    h.version = (b[1] >> 3) & 3;
    h.layer = (b[1] >> 1) & 3;
    h.bitrateIndex = (b[2] >> 4) & 15;
    h.samplingIndex = (b[2] >> 2) & 3;
    h.channelMode = (b[3] >> 6) & 3;
    return h;
}

unsigned Mp3FrameHeader::BitrateKbps() const {
    return version == kMpeg1 ? kMpeg1Bitrates[bitrateIndex] : kLsfBitrates[bitrateIndex];
}

unsigned Mp3FrameHeader::SampleRate() const {
    if (samplingIndex > 2 || version == kVersionReserved)
        return 0;
    const unsigned row = version == kMpeg1 ? 0 : version == kMpeg2 ? 1 : 2;
    return kRates[row][samplingIndex];
}

Mp3WaveFormat Mp3File::FormatOf(const Mp3FrameHeader& header) {
    const unsigned kbps = header.BitrateKbps();
    Mp3WaveFormat f;
    f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f.wfx.nChannels = std::uint16_t(header.Channels());
    f.wfx.nSamplesPerSec = header.SampleRate();
    f.wfx.nAvgBytesPerSec = kbps * 1000 / 8;
    f.wfx.nBlockAlign = 1;
    f.wfx.wBitsPerSample = 0;
    f.wfx.cbSize = kMpegLayer3ExtraSize;
    f.wID = kMpegLayer3IdMpeg;
    f.fdwFlags = kMpegLayer3FlagPaddingOff;
    // Computed with 44100 whatever the stream's rate, as the decoder expects it.
    f.nBlockSize = std::uint16_t(kbps * 144 * 1000 / 44100);
    f.nFramesPerBlock = 1;
    f.nCodecDelay = kCodecDelay;
    return f;
}

bool Mp3File::Open(const std::string& path) {
    Close();
    m_errno = 0;
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        m_errno = errno;
    return m_fd >= 0;
}

void Mp3File::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

long Mp3File::ReadAt(std::int64_t pos, void* buffer, unsigned count) const {
    if (m_fd < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, buffer, count, off_t(pos));
        if (n < 0 && errno == EINTR)
            continue;
        return long(n);
    }
}

long Mp3File::Read(void* buffer, unsigned count) {
    if (m_fd < 0)
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(m_fd, out + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_errno = errno;
            return -1;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return long(got);
}

std::int64_t Mp3File::Tell() const {
    if (m_fd < 0)
        return 0;
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    return pos < 0 ? 0 : pos;
}

std::int64_t Mp3File::Size() const {
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return st.st_size;
}

void Mp3File::Seek(std::int64_t pos) {
    if (m_fd >= 0)
        ::lseek(m_fd, off_t(pos < 0 ? 0 : pos), SEEK_SET);
}

// An ID3v2 tag: "ID3", two version bytes below 0xFF, flags, and a size of four bytes
// of seven bits each that counts what follows the 10-byte header (plus a 10-byte
// footer when flag bit 4 is set). Returns the offset just after the tags at the
// start of the file, 0 when it does not begin with one.
std::int64_t Mp3File::SkipId3v2Tags() {
    std::int64_t end = 0;
    for (;;) {
        Seek(end);
        std::uint8_t h[kId3HeaderSize];
        if (Read(h, kId3HeaderSize) != long(kId3HeaderSize))
            return end;
        if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF ||
            ((h[6] | h[7] | h[8] | h[9]) & 0x80))
            return end;
        const std::int64_t size = std::int64_t(h[6]) << 21 | std::int64_t(h[7]) << 14 |
                                  std::int64_t(h[8]) << 7 | std::int64_t(h[9]);
        end += std::int64_t(kId3HeaderSize) + size + ((h[5] & 0x10) ? 10 : 0);
    }
}

bool Mp3File::FindFirstFrame() {
    if (m_fd < 0)
        return false;
    // The tag's contents (cover art in particular) may hold the sync pattern: the
    // search starts after it.
    std::int64_t pos = SkipId3v2Tags();
    Seek(pos);
    // Read in chunks, but find what a byte-by-byte search finds: the first 0xFF whose
    // successor has its three highest bits set.
    std::uint8_t buf[4096];
    bool lastWasFF = false;
    for (;;) {
        const long n = Read(buf, sizeof buf);
        if (n <= 0)
            return false;
        for (long i = 0; i < n; ++i) {
            if (lastWasFF && (buf[i] & 0xE0) == 0xE0) {
                Seek(pos + i - 1);
                return true;
            }
            lastWasFF = buf[i] == 0xFF;
        }
        pos += n;
    }
}

bool Mp3File::PeekHeader(std::uint8_t (&bytes)[4]) {
    const std::int64_t at = Tell();
    const long n = Read(bytes, 4);
    Seek(at);
    return n == 4;
}
