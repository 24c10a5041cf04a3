#include "SoundExport.h"

#include "VocalFilter.h"

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

constexpr int kProgressEvery = 10; // blocks

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

int PercentRead(const AudioSource& source) {
    const std::int64_t length = source.Length();
    const double percent = length > 0 ? double(source.Position()) * 100.0 / double(length) : 100.0;
    return percent > 100.0 ? 100 : int(std::uint16_t(percent));
}

} // namespace

SoundExport::~SoundExport() {
    if (m_output.IsOpen())
        m_output.Discard();
}

Result SoundExport::CreateOutputFile(const std::string& path, const std::string& sourcePath,
                                     const AudioSource& source) {
    if (SameFile(path, sourcePath))
        return Result::Fail(ErrorKind::OutputIsSource, {}, path);
    const AudioFormat pcm = source.Format();
    WaveFormatEx format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = pcm.nChannels;
    format.nSamplesPerSec = pcm.nSamplesPerSec;
    format.nBlockAlign = std::uint16_t(pcm.FrameBytes());
    format.nAvgBytesPerSec = pcm.nSamplesPerSec * format.nBlockAlign;
    format.wBitsPerSample = AudioFormat::kBitsPerSample;
    if (!m_output.Create(path, format))
        return Result::Fail(ErrorKind::CannotCreate, m_output.ErrorText(), path);
    return Result::Ok();
}

Result SoundExport::Finish(Result result) {
    if (result && !m_output.Finish())
        result = Result::Fail(ErrorKind::CannotWrite, m_output.ErrorText(), m_output.Path());
    if (!result && m_output.IsOpen())
        m_output.Discard();
    return result;
}

Result SoundExport::Run(AudioSource& source, const FilterParams& settings, ExportMonitor& monitor) {
    if (!m_output.IsOpen())
        return Result::Fail(ErrorKind::CannotCreate);
    const unsigned size = source.BlockSize();
    if (!m_buffers || size != m_nBlockSize) {
        m_buffers.reset(new (std::nothrow) std::uint8_t[3 * std::size_t(size ? size : 1)]);
        m_nBlockSize = size;
    }
    if (!m_buffers)
        return Finish(Result::Fail(ErrorKind::NoMemory, {}, m_output.Path()));
    std::uint8_t* const out = m_buffers.get();
    std::uint8_t* const centre = out + size;
    std::uint8_t* const bass = out + 2 * size;

    const AudioFormat format = source.Format();
    if (settings.nMethod == int(VoiceRemover::Method::Spectral) && format.nChannels == 2 &&
        size >= 4)
        return RunSpectral(source, settings, monitor, size);

    int blocks = 0;
    do {
        const BlockRead block = source.ReadBlock(out);
        if (block.error)
            return Finish(Result::Fail(ErrorKind::ReadFailed,
                                       block.reason ? block.reason : std::strerror(block.error)));
        VocalFilter::Process(settings, out, centre, bass, block.bytes);
        // A drained block holds only what a decoder had left over: not written.
        if (block.drained)
            break;
        if (!m_output.Append(out, block.bytes))
            return Finish(
                Result::Fail(ErrorKind::CannotWrite, m_output.ErrorText(), m_output.Path()));
        if (++blocks % kProgressEvery == 0)
            monitor.OnExportProgress(PercentRead(source));
    } while (!monitor.ExportCancelled());
    return Finish(Result::Ok());
}

// The spectral method runs one analysis window behind its input. The output is kept
// in line with the source: the first window of output (the stage's silence) is not
// written, and after the source the stage is fed silence until every frame read has
// come out, so the file is as long as the source.
Result SoundExport::RunSpectral(AudioSource& source, const FilterParams& settings,
                                ExportMonitor& monitor, unsigned size) {
    std::uint8_t* const out = m_buffers.get();
    std::uint8_t* const centre = out + size;
    std::uint8_t* const bass = out + 2 * size;
    const AudioFormat format = source.Format();
    if (!m_voice.Open(format.nSamplesPerSec, format.nChannels, size) || !m_voice.SpectralApplies())
        return Finish(Result::Fail(ErrorKind::NoMemory, {}, m_output.Path()));
    m_voice.Reset();
    constexpr unsigned kFrame = 4;
    std::uint64_t skip = std::uint64_t(m_voice.SpectralLatency()) * kFrame; // bytes
    std::uint64_t owed = 0; // bytes read and not yet written
    const auto write = [&](unsigned bytes) {
        const unsigned dropped = unsigned(std::min<std::uint64_t>(skip, bytes));
        skip -= dropped;
        const unsigned kept = unsigned(std::min<std::uint64_t>(owed, bytes - dropped));
        owed -= kept;
        return kept == 0 || m_output.Append(out + dropped, kept);
    };

    int blocks = 0;
    bool cancelled = false;
    for (;;) {
        const BlockRead block = source.ReadBlock(out);
        if (block.error)
            return Finish(Result::Fail(ErrorKind::ReadFailed, std::strerror(block.error)));
        if (block.drained)
            break;
        const unsigned bytes = block.bytes / kFrame * kFrame;
        owed += bytes;
        m_voice.Process(settings, out, centre, bass, bytes);
        if (!write(bytes))
            return Finish(
                Result::Fail(ErrorKind::CannotWrite, m_output.ErrorText(), m_output.Path()));
        if (++blocks % kProgressEvery == 0)
            monitor.OnExportProgress(PercentRead(source));
        if (monitor.ExportCancelled()) {
            cancelled = true;
            break;
        }
    }
    while (!cancelled && owed > 0) {
        const unsigned bytes = size / kFrame * kFrame;
        std::memset(out, 0, bytes);
        m_voice.Process(settings, out, centre, bass, bytes);
        if (!write(bytes))
            return Finish(
                Result::Fail(ErrorKind::CannotWrite, m_output.ErrorText(), m_output.Path()));
    }
    return Finish(Result::Ok());
}

Result ExportFile(AudioSource& source, const std::string& sourcePath, const std::string& outputPath,
                  const FilterParams& settings, ExportMonitor& monitor) {
    SoundExport job;
    Result created = job.CreateOutputFile(outputPath, sourcePath, source);
    if (!created)
        return created;
    return job.Run(source, settings, monitor);
}
