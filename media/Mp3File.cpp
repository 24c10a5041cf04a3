#include "media/Mp3File.h"

#include "platform/audio/RegularFile.h"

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

// Bitrates in kbit/s of Layers I and II, for the length of a frame of those layers
// (which the source refuses, but only once it has found one).
constexpr unsigned kMpeg1Layer1[16] = {0,   32,  64,  96,  128, 160, 192, 224,
                                       256, 288, 320, 352, 384, 416, 448, 0};
constexpr unsigned kMpeg1Layer2[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                       128, 160, 192, 224, 256, 320, 384, 0};
constexpr unsigned kLsfLayer1[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                     128, 144, 160, 176, 192, 224, 256, 0};
constexpr unsigned kLayer1 = 3;
constexpr unsigned kLayer2 = 2;

bool IsSync(const std::uint8_t* b) {
    return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
}

// The bytes of the frame that a header announces, padding included; 0 when the header
// does not say (free format, or a reserved field).
unsigned FrameLength(const std::uint8_t (&b)[4]) {
    const Mp3FrameHeader h = Mp3FrameHeader::Parse(b);
    const unsigned rate = h.SampleRate();
    if (rate == 0 || h.bitrateIndex == 0 || h.bitrateIndex == 15 || h.layer == 0)
        return 0;
    const bool mpeg1 = h.version == Mp3FrameHeader::kMpeg1;
    const unsigned padding = (b[2] >> 1) & 1;
    if (h.layer == kLayer1) {
        const unsigned kbps = (mpeg1 ? kMpeg1Layer1 : kLsfLayer1)[h.bitrateIndex];
        return (12 * kbps * 1000 / rate + padding) * 4;
    }
    if (h.layer == kLayer2) {
        const unsigned kbps = (mpeg1 ? kMpeg1Layer2 : kLsfBitrates)[h.bitrateIndex];
        return 144 * kbps * 1000 / rate + padding;
    }
    return (mpeg1 ? 144 : 72) * h.BitrateKbps() * 1000 / rate + padding;
}

// Same version, layer and sampling rate: a frame of the same stream.
bool SameStream(const std::uint8_t* a, const std::uint8_t* b) {
    return (a[1] & 0x1E) == (b[1] & 0x1E) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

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
    f.wfx.formatTag = WAVE_FORMAT_MPEGLAYER3;
    f.wfx.channels = std::uint16_t(header.Channels());
    f.wfx.samplesPerSec = header.SampleRate();
    f.wfx.avgBytesPerSec = kbps * 1000 / 8;
    f.wfx.blockAlign = 1;
    f.wfx.bitsPerSample = 0;
    f.wfx.extraSize = kMpegLayer3ExtraSize;
    f.id = kMpegLayer3IdMpeg;
    f.flags = kMpegLayer3FlagPaddingOff;
    // Computed with 44100 whatever the stream's rate, as the decoder expects it.
    f.blockSize = std::uint16_t(kbps * 144 * 1000 / 44100);
    f.framesPerBlock = 1;
    f.codecDelay = kCodecDelay;
    return f;
}

bool Mp3File::Open(const std::string& path) {
    Close();
    m_errno = 0;
    m_notRegular = nullptr;
    const RegularFileOpen opened = OpenRegularFile(path);
    m_fd = opened.fd;
    m_errno = opened.error;
    if (opened.NotRegular())
        m_notRegular = opened.what;
    return m_fd >= 0;
}

void Mp3File::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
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

long Mp3File::ReadAt(std::int64_t at, void* buffer, unsigned count) const {
    std::size_t got = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (got < count) {
        const ssize_t n = ::pread(m_fd, out + got, count - got, off_t(at + std::int64_t(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    return long(got);
}

// A candidate at offset at is a frame when its header announces a length and a run of
// headers of the same stream follows, frame after frame, each at the length the one
// before announces; the run may end early where the file ends (or its ID3v1 tag
// starts). Junk before the stream (a damaged tag, a picture) holds sync patterns, and
// now and then one that a second confirms by chance: a longer run of agreeing frames
// is what tells a stream from that. A free-format header, whose length is not given, is
// taken as it is. A header with a reserved field is no frame of any stream: it is
// taken only when no frame follows anywhere (Reserved), so that the file is refused for
// what it says.
Mp3File::Candidate Mp3File::Check(std::int64_t at) const {
    std::uint8_t h[4];
    if (ReadAt(at, h, 4) != 4)
        return Candidate::Frame;
    const Mp3FrameHeader header = Mp3FrameHeader::Parse(h);
    if (header.SampleRate() == 0 || header.layer == 0 || header.bitrateIndex == 15)
        return Candidate::Reserved;
    unsigned length = FrameLength(h);
    if (length == 0)
        return FreeFormatRun(at, h) ? Candidate::Frame : Candidate::NotFrame;
    std::int64_t next = at;
    for (int i = 1; i < kRun; ++i) {
        next += length;
        std::uint8_t b[4];
        const long n = ReadAt(next, b, 4);
        if (n < 3)
            return Candidate::Frame;
        if (b[0] == 'T' && b[1] == 'A' && b[2] == 'G')
            return Candidate::Frame;
        if (n != 4 || !IsSync(b) || !SameStream(h, b) ||
            Mp3FrameHeader::Parse(b).Channels() != header.Channels())
            return Candidate::NotFrame;
        length = FrameLength(b);
        if (length == 0)
            return Candidate::NotFrame;
    }
    return Candidate::Frame;
}

// A free-format header does not give its frame's length: the distance to the next
// header just like it (the padding bit aside) does, and the run must keep to it.
bool Mp3File::FreeFormatRun(std::int64_t at, const std::uint8_t (&h)[4]) const {
    auto alike = [&h](const std::uint8_t* b) {
        return b[0] == 0xFF && b[1] == h[1] && (b[2] & 0xFD) == (h[2] & 0xFD) &&
               (b[3] & 0xC0) == (h[3] & 0xC0);
    };
    // Longer than any free-format frame (640 kbit/s at 8 kHz is 5760 bytes).
    std::uint8_t buf[6000];
    const long n = ReadAt(at, buf, sizeof buf);
    long d = 4;
    while (d + 4 <= n && !alike(buf + d))
        ++d;
    if (d + 4 > n)
        return n < long(sizeof buf); // the file ends within the one frame
    const unsigned base = unsigned(d) - ((h[2] >> 1) & 1);
    std::int64_t next = at + d;
    for (int i = 1; i < kRun; ++i) {
        std::uint8_t b[4];
        if (ReadAt(next, b, 4) < 3)
            return true;
        if (b[0] == 'T' && b[1] == 'A' && b[2] == 'G')
            return true;
        if (!alike(b))
            return false;
        next += base + ((b[2] >> 1) & 1);
    }
    return true;
}

bool Mp3File::FindFirstFrame(const std::function<bool()>& cancelled) {
    m_cancelled = false;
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
    std::int64_t reserved = -1; // the first candidate with a reserved field
    for (;;) {
        if (cancelled && cancelled()) {
            m_cancelled = true;
            return false;
        }
        const long n = Read(buf, sizeof buf);
        if (n <= 0)
            break;
        for (long i = 0; i < n; ++i) {
            if (lastWasFF && (buf[i] & 0xE0) == 0xE0) {
                const Candidate c = Check(pos + i - 1);
                if (c == Candidate::Frame) {
                    Seek(pos + i - 1);
                    return true;
                }
                if (c == Candidate::Reserved && reserved < 0)
                    reserved = pos + i - 1;
            }
            lastWasFF = buf[i] == 0xFF;
        }
        pos += n;
    }
    if (reserved < 0)
        return false;
    Seek(reserved);
    return true;
}

bool Mp3File::PeekHeader(std::uint8_t (&bytes)[4]) {
    const std::int64_t at = Tell();
    const long n = Read(bytes, 4);
    Seek(at);
    return n == 4;
}
