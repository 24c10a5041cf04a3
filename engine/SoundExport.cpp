#include "SoundExport.h"

#include "PitchShifter.h"
#include "VocalFilter.h"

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

    // A moved key: the shifter with its lag dropped, so the file keeps the song's
    // length and timing. At 0 it is not in the path at all.
    const AudioFormat format = source.Format();
    const unsigned frameBytes = format.FrameBytes();
    std::unique_ptr<PitchShifter> shifter;
    if (settings.nKey != 0 && frameBytes > 0) {
        shifter = std::make_unique<PitchShifter>();
        if (!shifter->Open(format.nSamplesPerSec, format.nChannels, size / frameBytes,
                           settings.nKey, PitchShifter::Timing::Aligned))
            shifter.reset();
    }
    auto* const samples = reinterpret_cast<std::int16_t*>(out);

    int blocks = 0;
    do {
        const BlockRead block = source.ReadBlock(out);
        if (block.error)
            return Finish(Result::Fail(ErrorKind::ReadFailed, std::strerror(block.error)));
        VocalFilter::Process(settings, out, centre, bass, block.bytes);
        // A drained block holds only what a decoder had left over: not written.
        if (block.drained)
            break;
        unsigned bytes = block.bytes;
        if (shifter)
            bytes = unsigned(shifter->Process(samples, samples, bytes / frameBytes)) * frameBytes;
        if (!m_output.Append(out, bytes))
            return Finish(
                Result::Fail(ErrorKind::CannotWrite, m_output.ErrorText(), m_output.Path()));
        if (++blocks % kProgressEvery == 0)
            monitor.OnExportProgress(PercentRead(source));
    } while (!monitor.ExportCancelled());
    // What the shifter still holds is the song's end.
    if (shifter && !monitor.ExportCancelled()) {
        for (std::size_t n; (n = shifter->Flush(samples, size / frameBytes)) > 0;)
            if (!m_output.Append(out, unsigned(n * frameBytes)))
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
