#include "WavSource.h"

#include "UiServices.h"

#include <algorithm>

namespace {

constexpr unsigned kStringTitle = 3;
constexpr unsigned kStringNotStereo = 29;
constexpr unsigned kStringNotWave = 38;

} // namespace

bool WavSource::Refuse(HINSTANCE module, unsigned stringId) {
    m_file.Close();
    Ui().MessageBox(Ui().MainWindow(), LoadModuleString(module, stringId),
                    LoadModuleString(module, kStringTitle), MB_OK | MB_ICONINFORMATION);
    return false;
}

bool WavSource::Open(const std::string& path, HINSTANCE module, Geometry geometry) {
    Close();
    m_ckRiff = ChunkInfo{};
    m_ckData = ChunkInfo{};
    if (!m_file.OpenRead(path))
        return Refuse(module, kStringNotWave);

    m_ckRiff.fccType = MakeFourCC("WAVE");
    if (!m_file.Descend(m_ckRiff, nullptr, RiffFile::kFindRiff))
        return Refuse(module, kStringNotWave);

    m_ckData.ckid = MakeFourCC("fmt ");
    if (!m_file.Descend(m_ckData, &m_ckRiff, RiffFile::kFindChunk))
        return Refuse(module, kStringNotWave);

    // A 16-byte format chunk lends the next two bytes to the extra-format size; a
    // shorter read leaves the missing bytes zero.
    unsigned char raw[WaveFormatEx::kSize] = {};
    if (m_file.Read(raw, WaveFormatEx::kSize) < 16)
        return Refuse(module, kStringNotWave);
    m_wfxSource = WaveFormatEx::FromBytes(raw);

    m_wfxOut = m_wfxSource;
    m_wfxOut.wBitsPerSample = 16;
    m_wfxOut.nBlockAlign = std::uint16_t(m_wfxSource.nChannels * 2);
    m_wfxOut.nAvgBytesPerSec = m_wfxSource.nSamplesPerSec * m_wfxOut.nBlockAlign;

    if (m_wfxSource.nChannels != 2)
        return Refuse(module, kStringNotStereo);
    // Only 8- and 16-bit samples can be widened or copied into the 16-bit blocks, and
    // the geometry needs a block alignment to round to.
    if ((m_wfxSource.wBitsPerSample != 8 && m_wfxSource.wBitsPerSample != 16) ||
        m_wfxSource.nBlockAlign == 0)
        return Refuse(module, kStringNotWave);

    if (geometry == Geometry::Playback) {
        m_nBufferSize = 1024 / m_wfxSource.nBlockAlign * m_wfxSource.nBlockAlign;
    } else {
        const auto tenth = static_cast<std::uint32_t>(m_wfxOut.nAvgBytesPerSec * 0.1);
        m_nBufferSize = tenth / m_wfxOut.nBlockAlign * m_wfxOut.nBlockAlign;
    }
    m_nReadSize = (m_wfxSource.wBitsPerSample * m_nBufferSize) >> 4;

    if (!m_file.Ascend(m_ckData)) {
        m_file.Close();
        return false;
    }
    m_ckData.ckid = MakeFourCC("data");
    if (!m_file.Descend(m_ckData, &m_ckRiff, RiffFile::kFindChunk))
        return Refuse(module, kStringNotWave);
    m_nDataOffset = m_file.Tell();
    return true;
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

std::int64_t WavSource::ReadPosition() const {
    return m_file.Tell() - m_nDataOffset;
}

std::uint32_t WavSource::Seek(std::uint32_t pos) {
    const std::uint32_t aligned = pos / m_wfxSource.nBlockAlign * m_wfxSource.nBlockAlign;
    m_file.Seek(m_nDataOffset + aligned, SEEK_SET);
    return aligned;
}

void WavSource::Rewind() {
    m_file.Seek(m_nDataOffset, SEEK_SET);
}
