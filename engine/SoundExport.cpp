#include "engine/SoundExport.h"

#include "engine/PitchShifter.h"
#include "engine/VocalFilter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

constexpr int kProgressEvery = 10; // blocks

// The block buffers hold 16-bit samples; every block is whole samples.
std::int16_t* Samples(std::uint8_t* block) {
    return reinterpret_cast<std::int16_t*>(block);
}

// Compares the files themselves, not the spelling of the paths, so a relative path or a link to
// the source is caught too. A comparison that fails, as when neither file can be found, counts as
// different.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

// Position as a share of the length, rounded down: 1500 of 6000 gives 25. A length of 0 gives 100
// instead of a division by zero, and a position past the length stays at 100.
int PercentRead(const AudioSource& source) {
    const std::int64_t length = source.Length();
    const double percent = length > 0 ? double(source.Position()) * 100.0 / double(length) : 100.0;
    return percent > 100.0 ? 100 : int(std::uint16_t(percent));
}

// How much of the announced sound a source that ended early lacked.
std::string MissingText(const AudioSource& source) {
    const std::int64_t bytes = source.MissingBytes();
    const double perSecond = source.BytesPerSecond();
    char text[160];
    // Without a byte rate there is nothing to divide by, so only the bytes are named. At 176400
    // bytes per second, 88200 missing bytes read as 0.5 s.
    if (perSecond > 0)
        std::snprintf(text, sizeof text,
                      "the file ended %.1f s (%lld bytes) before the end its header announced",
                      double(bytes) / perSecond, static_cast<long long>(bytes));
    else
        std::snprintf(text, sizeof text,
                      "the file ended %lld bytes before the end its header announced",
                      static_cast<long long>(bytes));
    return text;
}

} // namespace

SoundExport::~SoundExport() {
    // Still open here means that CreateOutputFile was not followed by a Run that closed it, so the
    // unfinished file is dropped.
    if (m_output.IsOpen())
        m_output.Discard();
}

Result SoundExport::CreateOutputFile(const std::string& path, const std::string& sourcePath,
                                     const AudioSource& source,
                                     const std::function<bool()>& waitCancelled) {
    if (SameFile(path, sourcePath))
        return Result::Fail(ErrorKind::OutputIsSource, {}, path);
    const AudioFormat pcm = source.Format();
    WaveFormatEx format;
    format.formatTag = WAVE_FORMAT_PCM;
    format.channels = pcm.channels;
    format.samplesPerSec = pcm.samplesPerSec;
    format.blockAlign = std::uint16_t(pcm.FrameBytes());
    format.avgBytesPerSec = pcm.samplesPerSec * format.blockAlign;
    format.bitsPerSample = AudioFormat::kBitsPerSample;
    if (!m_output.Create(path, format, waitCancelled)) {
        if (m_output.WaitInterrupted())
            return Result::Fail(ErrorKind::Interrupted, "interrupted; \"" + path + "\" not written",
                                path);
        return Result::Fail(ErrorKind::CannotCreate, m_output.ErrorText(), path);
    }
    return Result::Ok();
}

// The common way out of a run. A failure passed in keeps its own error and skips the closing step;
// a success turns into CannotWrite if closing fails. In both cases an output still open after a
// failure is discarded.
Result SoundExport::Finish(Result result) {
    if (result && !m_output.Finish())
        result = Result::Fail(ErrorKind::CannotWrite, m_output.ErrorText(), m_output.Path());
    if (!result && m_output.IsOpen())
        m_output.Discard();
    return result;
}

// A read that failed, in the source's own words where it has them.
Result SoundExport::ReadFailure(const BlockRead& block) {
    return Finish(Result::Fail(ErrorKind::ReadFailed, block.reason && *block.reason
                                                          ? block.reason
                                                          : std::strerror(block.error)));
}

// An interrupted run whose owner wants no shorter file: the output goes, and whatever
// had the target's name before stays as it was.
Result SoundExport::Abandon() {
    const std::string path = m_output.Path();
    m_output.Discard();
    return Result::Fail(ErrorKind::Interrupted, "interrupted; \"" + path + "\" not written", path);
}

Result SoundExport::Run(AudioSource& source, const FilterParams& settings, BassHistory& history,
                        ExportMonitor& monitor) {
    if (!m_output.IsOpen())
        return Result::Fail(ErrorKind::CannotCreate);
    const unsigned size = source.BlockSize();
    if (!m_buffers || size != m_blockSize) {
        m_buffers.reset(new (std::nothrow) std::uint8_t[4 * std::size_t(size ? size : 1)]);
        m_blockSize = size;
    }
    if (!m_buffers)
        return Finish(Result::Fail(ErrorKind::NoMemory, {}, m_output.Path()));
    std::uint8_t* const out = m_buffers.get();
    std::uint8_t* const centre = out + size;
    std::uint8_t* const bass = out + 2 * size;
    std::uint8_t* const plain = out + 3 * size; // the voice level's untouched copy

    const AudioFormat format = source.Format();
    if (!OpenShifter(format, size, settings.key, settings.tempo))
        return Finish(Result::Fail(ErrorKind::NoMemory, {}, m_output.Path()));
    if (settings.method == int(VoiceRemover::Method::Spectral) && format.channels == 2 && size >= 4)
        return RunSpectral(source, settings, history, monitor, size);

    int blocks = 0;
    std::int64_t written = 0;
    bool drained = false;
    do {
        const BlockRead block = source.ReadBlock(out);
        if (block.error)
            return ReadFailure(block);
        VoiceRemover::ProcessClassic(settings, history, Samples(out), Samples(centre),
                                     Samples(bass), block.bytes / 2, Samples(plain), size / 2);
        // A drained block holds only what a decoder had left over: not written.
        if (block.drained) {
            drained = true;
            break;
        }
        written += block.bytes;
        if (!Write(out, block.bytes))
            return Finish(
                Result::Fail(ErrorKind::CannotWrite, m_output.ErrorText(), m_output.Path()));
        if (++blocks % kProgressEvery == 0)
            monitor.OnExportProgress(PercentRead(source));
    } while (!monitor.ExportCancelled());
    if (drained && written == 0 && source.MustDecodeSound())
        return Finish(Result::Fail(ErrorKind::NothingDecoded));
    if (!drained && monitor.ExportCancelled() && !monitor.KeepCancelledOutput())
        return Abandon();
    if (!monitor.ExportCancelled() && !FlushShifter(out, size))
        return Finish(Result::Fail(ErrorKind::CannotWrite, m_output.ErrorText(), m_output.Path()));
    Result done = Finish(Result::Ok());
    if (done && drained && source.MissingBytes() > 0)
        done.warning = MissingText(source);
    return done;
}

// A moved key or tempo: the shifter with its lag dropped, so the file keeps the song's
// timing, its length stretched by 100/tempo. At key 0 and tempo 100 it is not in the
// path at all.
bool SoundExport::OpenShifter(const AudioFormat& format, unsigned blockBytes, int key, int tempo) {
    m_shifter.reset();
    const unsigned frameBytes = format.FrameBytes();
    if ((key == 0 && PitchShifter::ClampTempo(tempo) == 100) || frameBytes == 0 ||
        blockBytes < frameBytes)
        return true;
    m_shifter = std::make_unique<PitchShifter>();
    if (m_shifter->Open(format.samplesPerSec, format.channels, blockBytes / frameBytes, key,
                        PitchShifter::Timing::Aligned, tempo)) {
        m_frameBytes = frameBytes;
        return true;
    }
    m_shifter.reset();
    return false;
}

// Appends bytes of data to the output, through the shifter when the key or the tempo
// is moved: what it has ready comes out a block at a time through the last of the
// block buffers, whose use is over by then (less while it fills up, more when the
// tempo is slower).
bool SoundExport::Write(std::uint8_t* data, unsigned bytes) {
    if (!m_shifter)
        return m_output.Append(data, bytes);
    m_shifter->Put(reinterpret_cast<const std::int16_t*>(data), bytes / m_frameBytes);
    std::uint8_t* const shifted = m_buffers.get() + 3 * std::size_t(m_blockSize);
    auto* samples = reinterpret_cast<std::int16_t*>(shifted);
    const std::size_t room = m_blockSize / m_frameBytes;
    for (std::size_t n; (n = m_shifter->Get(samples, room)) > 0;)
        if (!m_output.Append(shifted, unsigned(n) * m_frameBytes))
            return false;
    return true;
}

// What the shifter still holds is the song's end.
bool SoundExport::FlushShifter(std::uint8_t* buffer, unsigned size) {
    if (!m_shifter)
        return true;
    auto* samples = reinterpret_cast<std::int16_t*>(buffer);
    for (std::size_t n; (n = m_shifter->Flush(samples, size / m_frameBytes)) > 0;)
        if (!m_output.Append(buffer, unsigned(n) * m_frameBytes))
            return false;
    return true;
}

// The spectral method runs one analysis window behind its input. The output is kept
// in line with the source: the first window of output (the stage's silence) is not
// written, and after the source the stage is fed silence until every frame read has
// come out, so the file is as long as the source.
Result SoundExport::RunSpectral(AudioSource& source, const FilterParams& settings,
                                BassHistory& history, ExportMonitor& monitor, unsigned size) {
    std::uint8_t* const out = m_buffers.get();
    std::uint8_t* const centre = out + size;
    std::uint8_t* const bass = out + 2 * size;
    const AudioFormat format = source.Format();
    if (!m_voice.Open(format.samplesPerSec, format.channels, size / 2) ||
        !m_voice.SpectralApplies())
        return Finish(Result::Fail(ErrorKind::NoMemory, {}, m_output.Path()));
    m_voice.Reset();
    constexpr unsigned kFrame = 4;
    std::uint64_t skip = std::uint64_t(m_voice.SpectralLatency()) * kFrame; // bytes
    std::uint64_t owed = 0; // bytes read and not yet written
    std::uint64_t read = 0;
    const auto write = [&](unsigned bytes) {
        const unsigned dropped = unsigned(std::min<std::uint64_t>(skip, bytes));
        skip -= dropped;
        const unsigned kept = unsigned(std::min<std::uint64_t>(owed, bytes - dropped));
        owed -= kept;
        return kept == 0 || Write(out + dropped, kept);
    };

    int blocks = 0;
    bool cancelled = false;
    for (;;) {
        const BlockRead block = source.ReadBlock(out);
        if (block.error)
            return ReadFailure(block);
        if (block.drained)
            break;
        const unsigned bytes = block.bytes / kFrame * kFrame;
        read += bytes;
        owed += bytes;
        m_voice.Process(settings, history, Samples(out), Samples(centre), Samples(bass), bytes / 2);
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
    // As in the classic loop: a source that must give sound and gave none is refused,
    // not written as an empty file.
    if (!cancelled && read == 0 && source.MustDecodeSound())
        return Finish(Result::Fail(ErrorKind::NothingDecoded));
    while (!cancelled && owed > 0) {
        const unsigned bytes = size / kFrame * kFrame;
        std::memset(out, 0, bytes);
        m_voice.Process(settings, history, Samples(out), Samples(centre), Samples(bass), bytes / 2);
        if (!write(bytes))
            return Finish(
                Result::Fail(ErrorKind::CannotWrite, m_output.ErrorText(), m_output.Path()));
    }
    if (cancelled && !monitor.KeepCancelledOutput())
        return Abandon();
    if (!cancelled && !FlushShifter(out, size))
        return Finish(Result::Fail(ErrorKind::CannotWrite, m_output.ErrorText(), m_output.Path()));
    Result done = Finish(Result::Ok());
    if (done && !cancelled && source.MissingBytes() > 0)
        done.warning = MissingText(source);
    return done;
}

Result ExportFile(AudioSource& source, const std::string& sourcePath, const std::string& outputPath,
                  const FilterParams& settings, BassHistory& history, ExportMonitor& monitor) {
    SoundExport job;
    Result created = job.CreateOutputFile(outputPath, sourcePath, source,
                                          [&monitor] { return monitor.ExportCancelled(); });
    if (!created)
        return created;
    return job.Run(source, settings, history, monitor);
}
