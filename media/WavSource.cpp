#include "media/WavSource.h"

#include "platform/audio/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Unsigned 8-bit samples to signed 16-bit little-endian: (b − 128) × 256.
void Widen8(const std::uint8_t* src, std::uint8_t* dst, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        dst[2 * i] = 0;
        dst[2 * i + 1] = std::uint8_t(src[i] - 128);
    }
}

// The sub-format of an extensible record that holds integer PCM, as stored: format
// code 1 in the base identifier, 00000001-0000-0010-8000-00AA00389B71.
constexpr unsigned char kPcmSubFormat[16] = {1,    0, 0, 0,    0, 0,    0x10, 0,
                                             0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kExtensibleSize = 40; // the record with its 22 extra bytes
constexpr std::size_t kSubFormatAt = 24;

// Rates outside these come only from damaged headers; they would give blocks of no
// bytes or overflow the bytes per second.
constexpr std::uint32_t kMinRate = 1000;
constexpr std::uint32_t kMaxRate = 384000;

// What the blocks can be made from: 8- or 16-bit integer PCM in one or two channels,
// plainly tagged or in an extensible record, at a sensible rate, and frames of exactly
// the size the channels and bits make.
bool PlayableFormat(const WaveFormatEx& f, const unsigned char* subFormat) {
    const bool pcm = f.formatTag == WAVE_FORMAT_PCM ||
                     (f.formatTag == kFormatExtensible && subFormat &&
                      std::memcmp(subFormat, kPcmSubFormat, sizeof kPcmSubFormat) == 0);
    return pcm && (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.channels >= 1 &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSec >= kMinRate &&
           f.samplesPerSec <= kMaxRate;
}

} // namespace

// The format record, read within its chunk (m_ckData): a chunk shorter than the
// 16-byte record is refused; a 16- or 17-byte chunk still lends the bytes after it to
// the extra-format size. An extensible record's sub-format is kept when the chunk
// holds it.
bool WavSource::ReadFormat() {
    if (m_ckData.cksize < 16)
        return false;
    unsigned char raw[kExtensibleSize] = {};
    const long want =
        m_ckData.cksize >= kExtensibleSize ? long(kExtensibleSize) : long(WaveFormatEx::kSize);
    if (m_file.Read(raw, want) < 16)
        return false;
    m_sourceFormat = WaveFormatEx::FromBytes(raw);
    m_subFormat = nullptr;
    if (m_ckData.cksize >= kExtensibleSize && m_sourceFormat.extraSize >= 22) {
        std::memcpy(m_subFormatBytes, raw + kSubFormatAt, sizeof m_subFormatBytes);
        m_subFormat = m_subFormatBytes;
    }
    return true;
}

Result WavSource::Refuse(ErrorKind kind, const std::string& path) {
    const int error = m_file.LastError();
    m_file.Close();
    return Result::Fail(kind, error ? std::strerror(error) : "", path);
}

Result WavSource::Open(const std::string& path, Geometry geometry) {
    Close();
    m_ckRiff = ChunkInfo{};
    m_ckData = ChunkInfo{};
    m_missing = 0;
    if (!m_file.OpenRead(path)) {
        if (const char* what = m_file.NotRegular())
            return Result::Fail(ErrorKind::NotRegularFile, NotRegularText(what), path);
        return Result::Fail(ErrorKind::CannotOpen, std::strerror(m_file.LastError()), path);
    }

    m_ckRiff.fccType = MakeFourCC("WAVE");
    if (!m_file.Descend(m_ckRiff, nullptr, RiffFile::kFindRiff))
        return Refuse(ErrorKind::NotWave, path);

    m_ckData.ckid = MakeFourCC("fmt ");
    if (!m_file.Descend(m_ckData, &m_ckRiff, RiffFile::kFindChunk))
        return Refuse(ErrorKind::NotWave, path);

    if (!ReadFormat())
        return Refuse(ErrorKind::NotWave, path);

    m_outFormat = m_sourceFormat;
    // The blocks are plain PCM whatever the source's tag said.
    m_outFormat.formatTag = WAVE_FORMAT_PCM;
    m_outFormat.extraSize = 0;
    m_outFormat.bitsPerSample = 16;
    m_outFormat.blockAlign = std::uint16_t(m_sourceFormat.channels * 2);
    m_outFormat.avgBytesPerSec = m_sourceFormat.samplesPerSec * m_outFormat.blockAlign;

    // Mono plays as mono; more channels are FFmpeg's to mix down (OpenAudioSource).
    if (m_sourceFormat.channels > 2)
        return Refuse(ErrorKind::NotStereo, path);
    if (!PlayableFormat(m_sourceFormat, m_subFormat))
        return Refuse(ErrorKind::NotWave, path);

    if (geometry == Geometry::Playback) {
        m_bufferSize = 1024 / m_sourceFormat.blockAlign * m_sourceFormat.blockAlign;
    } else {
        const auto tenth = static_cast<std::uint32_t>(m_outFormat.avgBytesPerSec * 0.1);
        m_bufferSize = tenth / m_outFormat.blockAlign * m_outFormat.blockAlign;
    }
    m_readSize = (m_sourceFormat.bitsPerSample * m_bufferSize) >> 4;

    if (!m_file.Ascend(m_ckData))
        return Refuse(ErrorKind::NotWave, path);
    m_ckData.ckid = MakeFourCC("data");
    if (!m_file.Descend(m_ckData, &m_ckRiff, RiffFile::kFindChunk))
        return Refuse(ErrorKind::NotWave, path);
    m_dataOffset = m_file.Tell();

    m_narrow.reset();
    if (m_sourceFormat.bitsPerSample == 8) {
        m_narrow.reset(new (std::nothrow) std::uint8_t[m_readSize ? m_readSize : 1]);
        if (!m_narrow) {
            m_file.Close();
            return Result::Fail(ErrorKind::NoMemory, {}, path);
        }
    }
    return Result::Ok();
}

void WavSource::Close() {
    m_file.Close();
}

long WavSource::Read(void* buffer, unsigned count) {
    const std::int64_t end = m_ckData.dataOffset + std::int64_t(m_ckData.cksize);
    const std::int64_t left = std::max<std::int64_t>(0, end - m_file.Tell());
    const long want = long(std::min<std::int64_t>(count, left));
    return want == 0 ? 0 : m_file.Read(buffer, want);
}

BlockRead WavSource::ReadBlock(std::uint8_t* out) {
    BlockRead block;
    const bool narrow = m_sourceFormat.bitsPerSample == 8;
    const long got = Read(narrow ? m_narrow.get() : out, m_readSize);
    if (got < 0) {
        block.error = m_file.LastError() ? m_file.LastError() : EIO;
        block.last = block.drained = true;
        return block;
    }
    // A file cut inside a frame ends with a part of one: only whole frames are sound.
    const auto n = unsigned(got) - unsigned(got) % m_sourceFormat.blockAlign;
    if (narrow)
        Widen8(m_narrow.get(), out, n);
    block.bytes = n * 16 / m_sourceFormat.bitsPerSample;
    block.last = unsigned(got) < m_readSize;
    block.drained = n == 0;
    if (block.last)
        m_missing = std::max<std::int64_t>(0, std::int64_t(m_ckData.cksize) - ReadPosition());
    return block;
}

std::int64_t WavSource::ReadPosition() const {
    return m_file.Tell() - m_dataOffset;
}

std::int64_t WavSource::Seek(std::int64_t pos) {
    if (pos < 0)
        pos = 0;
    const std::int64_t aligned = pos / m_sourceFormat.blockAlign * m_sourceFormat.blockAlign;
    m_missing = 0;
    m_file.Seek(m_dataOffset + aligned, SEEK_SET);
    return aligned;
}

void WavSource::Rewind() {
    m_missing = 0;
    m_file.Seek(m_dataOffset, SEEK_SET);
}

std::int64_t WavSource::FramesAt(std::int64_t pos) const {
    return m_sourceFormat.blockAlign ? pos / m_sourceFormat.blockAlign : 0;
}

AudioFormat WavSource::Format() const {
    return AudioFormat{m_outFormat.channels, m_outFormat.samplesPerSec};
}
