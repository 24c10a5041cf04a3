#include "OutputWavFile.h"

#include <cstdio>

std::string OutputWavFile::ProposedName(const std::string& source) {
    const std::size_t dot = source.rfind('.');
    if (dot != std::string::npos && source.size() - dot == 5 &&
        source.find_first_of("/\\", dot) == std::string::npos)
        return source.substr(0, dot + 1) + "cooked.wav";
    return (source.size() < 3 ? std::string() : source.substr(0, source.size() - 3)) + "cooked.wav";
}

bool OutputWavFile::Create(const std::string& path, const WaveFormatEx& format) {
    m_path = path;
    m_failed = false;
    m_ckRiff = ChunkInfo{};
    m_ckChunk = m_ckRiff;
    if (!m_file.Create(path)) {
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
    bool ok = !m_failed && m_file.Ascend(m_ckChunk) && m_file.Ascend(m_ckRiff);
    ok = m_file.Close() && ok;
    m_failed = !ok;
    return ok;
}

void OutputWavFile::Discard() {
    m_file.Close();
    if (!m_path.empty())
        std::remove(m_path.c_str());
}
