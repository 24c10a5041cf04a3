/*
 * Runs a source's 16-bit PCM through a libebur128 state and turns the result into loudness, true
 * peak and duration. The path variant opens the source and hands it to the source variant, which
 * rewinds, feeds blocks until the end and only then asks the library for its figures. Both clear
 * the caller's figures first and fill them last, so a failed or cancelled run leaves the defaults.
 * The gain rule works on finished figures alone.
 */
#include "media/LoudnessMeter.h"

#include "media/OpenAudioSource.h"

#include <ebur128.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

double Decibels(double linear) {
    // Full scale 1.0 gives 0 dB and 0.5 about -6.02; zero becomes -infinity, the mark for digital
    // silence.
    return linear > 0 ? 20.0 * std::log10(linear) : -INFINITY;
}

} // namespace

Result LoudnessMeter::MeasureFile(const std::string& path, LoudnessFigures& figures,
                                  const std::function<bool()>& cancelled) {
    figures = {};
    std::unique_ptr<AudioSource> source;
    // Export blocks: the larger reads, and nothing is played.
    Result result = OpenAudioSource(path, SourceUse::Export, source, cancelled);
    if (!result)
        return result;
    result = MeasureSource(*source, figures, cancelled);
    // Measuring a source knows no file name, so the path is filled in here unless the failure
    // already carries one.
    if (!result && result.path.empty())
        result.path = path;
    return result;
}

Result LoudnessMeter::MeasureSource(AudioSource& source, LoudnessFigures& figures,
                                    const std::function<bool()>& cancelled) {
    figures = {};
    const AudioFormat format = source.Format();
    if (format.channels == 0 || format.samplesPerSec == 0)
        return Result::Fail(ErrorKind::NotWave, "no sample format");
    std::unique_ptr<ebur128_state, StateDeleter> state(ebur128_init(
        format.channels, format.samplesPerSec, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    if (!state)
        return Result::Fail(ErrorKind::NoMemory);
    // One channel is mono played on both speakers: as loud as the same in stereo.
    if (format.channels == 1)
        ebur128_set_channel(state.get(), 0, EBUR128_DUAL_MONO);

    source.Rewind();
    std::vector<std::uint8_t> block(source.BlockSize());
    std::vector<short> samples(block.size() / 2);
    std::uint64_t frames = 0;
    for (;;) {
        if (cancelled && cancelled())
            return Result::Fail(ErrorKind::Interrupted);
        const BlockRead read = source.ReadBlock(block.data());
        if (read.error)
            return Result::Fail(ErrorKind::ReadFailed,
                                read.reason ? read.reason : std::strerror(read.error));
        if (read.drained)
            break;
        // Counted in sample frames, as libebur128 expects, not in single samples; a tail shorter
        // than one frame is dropped.
        const std::size_t count = read.bytes / format.FrameBytes();
        std::memcpy(samples.data(), block.data(), count * format.FrameBytes());
        if (count > 0 && ebur128_add_frames_short(state.get(), samples.data(), count) != 0)
            return Result::Fail(ErrorKind::NoMemory);
        frames += count;
        // Tested after the block is added, because a last block can still carry sound.
        if (read.last)
            break;
    }
    if (frames == 0 && source.MustDecodeSound())
        return Result::Fail(ErrorKind::NothingDecoded);

    double lufs = -INFINITY;
    if (ebur128_loudness_global(state.get(), &lufs) != 0)
        lufs = -INFINITY;
    double peak = 0;
    for (unsigned c = 0; c < format.channels; ++c) {
        double channel = 0;
        // Peaks are compared as linear values and converted once; a channel whose query fails is
        // left out.
        if (ebur128_true_peak(state.get(), c, &channel) == 0)
            peak = std::max(peak, channel);
    }
    figures.integratedLufs = std::isfinite(lufs) ? lufs : -INFINITY;
    figures.truePeakDbtp = Decibels(peak);
    figures.seconds = double(frames) / format.samplesPerSec;
    return Result::Ok();
}

double LoudnessMeter::LevelGainDb(const LoudnessFigures& figures, double targetLufs,
                                  double ceilingDbtp) {
    if (!figures.HasLoudness() || std::isnan(targetLufs) || std::isnan(ceilingDbtp))
        return 0;
    // With a target of -18, a song at -23 LUFS asks for +5 dB; a peak of -3 dBTP under a ceiling
    // of -1 allows only +2, so 2 is returned.
    double gain = targetLufs - figures.integratedLufs;
    // A song with a loudness has a peak; one that reads as none would be no limit.
    if (!std::isnan(figures.truePeakDbtp) && figures.truePeakDbtp > -INFINITY)
        gain = std::min(gain, ceilingDbtp - figures.truePeakDbtp);
    return gain;
}
