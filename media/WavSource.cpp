#include "WavSource.h"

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

} // namespace

Result WavSource::Refuse(ErrorKind kind, const std::string& path) {
    const int error = m_file.LastError();
    m_file.Close();
    return Result::Fail(kind, error ? std::strerror(error) : "", path);
}

Result WavSource::Open(const std::string& path, Geometry geometry) {
    Close();
    m_ckRiff = ChunkInfo{};
    m_ckData = ChunkInfo{};
    if (!m_file.OpenRead(path)) {
        const int error = errno;
        return Result::Fail(ErrorKind::CannotOpen, std::strerror(error), path);
    }

    m_ckRiff.fccType = MakeFourCC("WAVE");
    if (!m_file.Descend(m_ckRiff, nullptr, RiffFile::kFindRiff))
        return Refuse(ErrorKind::NotWave, path);

    m_ckData.ckid = MakeFourCC("fmt ");
    if (!m_file.Descend(m_ckData, &m_ckRiff, RiffFile::kFindChunk))
        return Refuse(ErrorKind::NotWave, path);

    // A 16-byte format chunk lends the next two bytes to the extra-format size; a
    // shorter read leaves the missing bytes zero.
    unsigned char raw[WaveFormatEx::kSize] = {};
    if (m_file.Read(raw, WaveFormatEx::kSize) < 16)
        return Refuse(ErrorKind::NotWave, path);
    m_wfxSource = WaveFormatEx::FromBytes(raw);

    m_wfxOut = m_wfxSource;
    m_wfxOut.wBitsPerSample = 16;
    m_wfxOut.nBlockAlign = std::uint16_t(m_wfxSource.nChannels * 2);
    m_wfxOut.nAvgBytesPerSec = m_wfxSource.nSamplesPerSec * m_wfxOut.nBlockAlign;

    if (m_wfxSource.nChannels != 2)
        return Refuse(ErrorKind::NotStereo, path);
    // Only 8- and 16-bit samples can be widened or copied into the 16-bit blocks, and
    // the geometry needs a block alignment to round to.
    if ((m_wfxSource.wBitsPerSample != 8 && m_wfxSource.wBitsPerSample != 16) ||
        m_wfxSource.nBlockAlign == 0)
        return Refuse(ErrorKind::NotWave, path);

    if (geometry == Geometry::Playback) {
        m_nBufferSize = 1024 / m_wfxSource.nBlockAlign * m_wfxSource.nBlockAlign;
    } else {
        const auto tenth = static_cast<std::uint32_t>(m_wfxOut.nAvgBytesPerSec * 0.1);
        m_nBufferSize = tenth / m_wfxOut.nBlockAlign * m_wfxOut.nBlockAlign;
    }
    m_nReadSize = (m_wfxSource.wBitsPerSample * m_nBufferSize) >> 4;

    if (!m_file.Ascend(m_ckData))
        return Refuse(ErrorKind::NotWave, path);
    m_ckData.ckid = MakeFourCC("data");
    if (!m_file.Descend(m_ckData, &m_ckRiff, RiffFile::kFindChunk))
        return Refuse(ErrorKind::NotWave, path);
    m_nDataOffset = m_file.Tell();

    m_narrow.reset();
    if (m_wfxSource.wBitsPerSample == 8) {
        m_narrow.reset(new (std::nothrow) std::uint8_t[m_nReadSize ? m_nReadSize : 1]);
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
    const std::int64_t end = m_ckData.dwDataOffset + std::int64_t(m_ckData.cksize);
    const std::int64_t left = std::max<std::int64_t>(0, end - m_file.Tell());
    const long want = long(std::min<std::int64_t>(count, left));
    return want == 0 ? 0 : m_file.Read(buffer, want);
}

BlockRead WavSource::ReadBlock(std::uint8_t* out) {
    BlockRead block;
    const bool narrow = m_wfxSource.wBitsPerSample == 8;
    const long got = Read(narrow ? m_narrow.get() : out, m_nReadSize);
    if (got < 0) {
        block.error = m_file.LastError() ? m_file.LastError() : EIO;
        block.last = block.drained = true;
        return block;
    }
    const auto n = unsigned(got);
    if (narrow)
        Widen8(m_narrow.get(), out, n);
    block.bytes = n * 16 / m_wfxSource.wBitsPerSample;
    block.last = n < m_nReadSize;
    block.drained = n == 0;
    return block;
}

std::int64_t WavSource::ReadPosition() const {
    return m_file.Tell() - m_nDataOffset;
}

std::int64_t WavSource::Seek(std::int64_t pos) {
    if (pos < 0)
        pos = 0;
    const std::int64_t aligned = pos / m_wfxSource.nBlockAlign * m_wfxSource.nBlockAlign;
    m_file.Seek(m_nDataOffset + aligned, SEEK_SET);
    return aligned;
}

void WavSource::Rewind() {
    m_file.Seek(m_nDataOffset, SEEK_SET);
}

std::int64_t WavSource::FramesAt(std::int64_t pos) const {
    return m_wfxSource.nBlockAlign ? pos / m_wfxSource.nBlockAlign : 0;
}

AudioFormat WavSource::Format() const {
    return AudioFormat{m_wfxOut.nChannels, m_wfxOut.nSamplesPerSec};
}
