/*
 * Rebuilds the screen at any packet by replaying the stream forward from a kept screen. Open reads
 * a plain file or, through OpenZipped, an archive, and both hand the bytes to Load, which resets
 * the timeline; Close is a Load of nothing. SeekToPacket picks the shorter way to its target,
 * applies the packets one by one and keeps a screen at each interval boundary it reaches for the
 * first time. The generation count and the changed area build up along the way until a viewer asks
 * for them.
 */
#include "media/CdgDecoder.h"

#include "media/ZipSong.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

CdgDecoder::CdgDecoder(std::size_t interval)
    : m_baseInterval(std::max<std::size_t>(interval, 1)), m_interval(m_baseInterval) {
    // Even an empty stream needs snapshot 0: SeekToPacket takes m_snapshots.size() - 1, which
    // would wrap round on an empty list.
    Load({});
}

bool CdgDecoder::Open(const std::string& path) {
    Close();
    // Close goes first because its Load clears the error fields; err is a copy, so nothing Close
    // does to errno can alter it.
    const auto fail = [this](Error error, int err) {
        Close();
        m_error = error;
        m_errorReason = std::strerror(err);
        return false;
    };
    if (ZipSong::IsZipName(path))
        return OpenZipped(path);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file)
        return fail(Error::Open, errno);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        // Tested before the append, so the buffer never grows past the limit; a file of exactly
        // kMaxFileBytes still passes.
        if (bytes.size() + got > kMaxFileBytes)
            return fail(Error::TooLarge, EFBIG);
        bytes.insert(bytes.end(), chunk, chunk + got);
        // A short read means either the end or a failure; ferror below tells them apart.
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(file.get()))
        return fail(Error::Read, errno ? errno : EIO);
    Load(std::move(bytes));
    return true;
}

bool CdgDecoder::OpenZipped(const std::string& path) {
    ZipSong zip;
    Result result = zip.Open(path);
    std::vector<std::uint8_t> bytes;
    if (result && zip.Contents().graphics.empty())
        result = Result::Fail(ErrorKind::BadArchive, "holds no graphics", path);
    if (result)
        result = zip.ReadMember(zip.Contents().graphics, kMaxFileBytes, bytes);
    if (!result) {
        Close();
        m_error = Error::Open;
        m_errorReason = result.reason;
        return false;
    }
    Load(std::move(bytes));
    return true;
}

void CdgDecoder::Load(std::vector<std::uint8_t> bytes) {
    m_bytes = std::move(bytes);
    m_error = Error::None;
    m_errorReason.clear();
    const std::size_t count = PacketCount();
    // Widening the interval bounds the snapshots: 1,000,000 packets give 1000000 / 256 + 1 = 3907,
    // so the last index is 255 and, with snapshot 0, 256 screens are kept.
    m_interval = std::max(m_baseInterval, count / kMaxSnapshots + 1);
    m_snapshots.clear();
    m_snapshots.emplace_back();
    Restore(0);
}

void CdgDecoder::Close() {
    Load({});
}

std::size_t CdgDecoder::PacketsAt(std::int64_t samples, int sampleRate) {
    if (samples <= 0 || sampleRate <= 0)
        return 0;
    // Split to keep samples * 300 from overflowing for any 64-bit count.
    const std::int64_t whole = samples / sampleRate, rest = samples % sampleRate;
    // At 44100 Hz, 66150 samples are 1 whole second and 22050 over: 300 + 150 = 450 packets.
    return std::size_t(whole * kPacketsPerSecond + rest * kPacketsPerSecond / sampleRate);
}

std::size_t CdgDecoder::PacketsAtMs(double ms) {
    // A hair added so that k / 300 s, not exact in binary, still gives k.
    const double packets = ms * (kPacketsPerSecond / 1000.0) + 1e-7;
    // Written as a negation so that NaN gives 0 too.
    if (!(packets > 0))
        return 0;
    // Capped before the cast, since converting a double that is out of the integer's range is
    // undefined.
    return packets >= 1e15 ? std::size_t(1e15) : std::size_t(packets);
}

void CdgDecoder::Restore(std::size_t index) {
    m_screen = m_snapshots[index];
    m_position = index * m_interval;
    ++m_generation;
    MarkAllChanged();
}

void CdgDecoder::Area::Add(const Area& other) {
    if (other.Empty())
        return;
    // An empty area's zeros must not enter the minimum, or the result would stretch to the top
    // left corner.
    if (Empty()) {
        *this = other;
        return;
    }
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}

CdgDecoder::Area CdgDecoder::TakeChanged() {
    const Area changed = m_changed;
    m_changed = {};
    return changed;
}

void CdgDecoder::MarkAllChanged() {
    m_changed = {0, 0, CdgScreen::kWidth, CdgScreen::kHeight};
}

void CdgDecoder::MarkChanged(const std::uint8_t* packet) {
    const int instruction = packet[1] & CdgScreen::kSixBits;
    // Anything but a tile can alter colours, offsets or pixels across the whole picture.
    if (instruction != CdgScreen::kTileBlock && instruction != CdgScreen::kTileBlockXor) {
        MarkAllChanged();
        return;
    }
    // A tile the screen carried out lies in the memory (row and column as it reads
    // them); the picture shows it moved by the offsets. One that reaches past the
    // picture's edge may show again in the strip the offsets uncover: all of it then.
    const int row = packet[4 + 2] & 0x1F;
    const int column = packet[4 + 3] & CdgScreen::kSixBits;
    const int left = column * CdgScreen::kTileWidth + m_screen.HorizontalOffset();
    const int top = row * CdgScreen::kTileHeight + m_screen.VerticalOffset();
    const int right = left + CdgScreen::kTileWidth;
    const int bottom = top + CdgScreen::kTileHeight;
    // The offsets are never negative, so only the right and bottom edges can be passed.
    if (right > CdgScreen::kWidth || bottom > CdgScreen::kHeight) {
        MarkAllChanged();
        return;
    }
    m_changed.Add({left, top, right, bottom});
}

const CdgScreen& CdgDecoder::SeekToPacket(std::size_t n) {
    n = std::min(n, PacketCount());
    // The nearest kept screen at or before n, if that is behind us or beats replaying
    // from where we are.
    const std::size_t k = std::min(n / m_interval, m_snapshots.size() - 1);
    // With an interval of 3000 and the position at 10000, a seek to 9500 restores snapshot 3
    // (packet 9000) and replays 500; a seek to 11000 just goes on from 10000.
    if (n < m_position || k * m_interval > m_position)
        Restore(k);
    while (m_position < n) {
        const std::uint8_t* packet = &m_bytes[m_position * CdgScreen::kPacketSize];
        if (m_screen.Apply(packet)) {
            ++m_generation;
            MarkChanged(packet);
        }
        ++m_position;
        // The size test stops a replay after a seek back from adding a boundary twice, which would
        // break the match between index and packet number.
        if (m_position % m_interval == 0 && m_position / m_interval == m_snapshots.size())
            m_snapshots.push_back(m_screen);
    }
    return m_screen;
}
