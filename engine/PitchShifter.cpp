#include "engine/PitchShifter.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using RubberBand::RubberBandStretcher;

// The finer engine with one short window: in measurements on tones, chords with bass
// and click trains it kept the partials of a shifted chord about 35 to 50 dB above
// everything else where the faster engine managed under 10 dB, with clicks as sharp
// as they went in, for about the faster engine's CPU and less delay than the finer
// engine's full multi-window scheme (which costs twice as much). High consistency
// makes a key change a glide instead of a jump (the default method steps the waveform
// at every change). Formants move with the key: the voice is usually taken out, and
// keeping the envelope costs CPU and blurred the partials of instruments. The
// engine's thread is already a thread of its own, so the stretcher makes none.
constexpr RubberBandStretcher::Options kOptions =
    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
    RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionChannelsTogether |
    RubberBandStretcher::OptionPitchHighConsistency | RubberBandStretcher::OptionFormantShifted |
    RubberBandStretcher::OptionThreadingNever;

// The stretcher's finer engine takes rates up to 192 kHz (above, it warns and places
// its windows wrongly). A faster stream is halved around it: a half-band filter takes
// every second frame in and makes two of each frame out, with nothing heard lost.
constexpr unsigned kStretcherMaxRate = 192000;
constexpr unsigned kMaxRate = 384000;

// Blackman-windowed sinc cut at a quarter of the rate: flat to 0.2 of it, 74 dB down
// past 0.3. Every other tap but the centre is zero, so the frame that the second half
// of each pair out needs is the centre tap's alone. The two filters delay the sound by
// kHalfbandTaps - 1 frames, which the shifter drops from its output.
constexpr std::size_t kHalfbandCentre = PitchShifter::kHalfbandTaps / 2;

void MakeHalfband(float* taps) {
    const double pi = std::acos(-1.0);
    const std::size_t n = PitchShifter::kHalfbandTaps;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = double(k) - double(kHalfbandCentre);
        const double sinc = t == 0 ? 0.5 : std::sin(pi * t / 2) / (pi * t);
        const double w = 0.42 - 0.5 * std::cos(2 * pi * double(k) / double(n - 1)) +
                         0.08 * std::cos(4 * pi * double(k) / double(n - 1));
        taps[k] = float(sinc * w);
    }
    // Unity gain at 0 Hz, exactly.
    double sum = 0;
    for (std::size_t k = 0; k < n; ++k)
        sum += taps[k];
    for (std::size_t k = 0; k < n; ++k)
        taps[k] = float(taps[k] / sum);
}

// How far the stretcher's output can fall behind its input, its start delay
// compensated, measured over every key and every change between keys at rates from
// 8 to 48 kHz and blocks from 64 to 4608 frames: at most 3.3 times its preferred start
// pad. The lag keeps a margin above that.
constexpr std::size_t LagFor(std::size_t startPad) {
    return startPad * 7 / 2 + 256;
}

// Frames fed at each key while Open walks through them.
constexpr std::size_t kWarmFramesPerKey = 1024;

float ToFloat(std::int16_t s) {
    return float(s) * (1.0f / 32768.0f);
}

std::int16_t ToSample(float f) {
    const long v = std::lrint(f * 32768.0f);
    return std::int16_t(std::clamp(v, -32768L, 32767L));
}

} // namespace

PitchShifter::PitchShifter() = default;
PitchShifter::~PitchShifter() = default;

double PitchShifter::PitchScale(int semitones) {
    return std::pow(2.0, std::clamp(semitones, kMinSemitones, kMaxSemitones) / 12.0);
}

int PitchShifter::ClampTempo(int percent) {
    return std::clamp(percent, kMinTempo, kMaxTempo);
}

void PitchShifter::ApplyRatios() {
    m_stretcher->setPitchScale(PitchScale(m_semitones));
    m_stretcher->setTimeRatio(100.0 / m_tempo);
}

bool PitchShifter::Open(unsigned rate, unsigned channels, std::size_t maxFrames, int semitones,
                        Timing timing, int tempo) {
    Close();
    if ((channels != 1 && channels != 2) || rate < 1000 || rate > kMaxRate || maxFrames == 0)
        return false;
    m_rate = rate;
    m_factor = rate > kStretcherMaxRate ? 2 : 1;
    if (m_factor > 1)
        MakeHalfband(m_halfband);
    m_channels = channels;
    m_maxFrames = maxFrames;
    m_timing = timing;
    m_semitones = std::clamp(semitones, kMinSemitones, kMaxSemitones);
    m_tempo = ClampTempo(tempo);
    m_stretcher =
        std::make_unique<RubberBandStretcher>((rate + m_factor - 1) / m_factor, channels, kOptions,
                                              100.0 / m_tempo, PitchScale(m_semitones));
    m_stretcher->setMaxProcessSize(std::max(maxFrames, kRetrieveFrames));
    m_lag = m_factor * LagFor(m_stretcher->getPreferredStartPad()) + FilterDelay() + m_factor;

    m_inPlanes = std::make_unique<float[]>(std::max(maxFrames, kRetrieveFrames) * channels);
    m_outPlanes = std::make_unique<float[]>(kRetrieveFrames * channels);
    // The lag, a block in and whatever one process call can give out, with room to
    // spare: the level never comes near it unless the stretcher misbehaves.
    m_fifoFrames = 2 * m_lag + 2 * maxFrames + 4 * m_factor * kRetrieveFrames;
    m_fifo = std::make_unique<float[]>(m_fifoFrames * channels);

    // Every key once, up and down, and the tempo's ends, so the resampler has built
    // what each ratio needs before the first real block (it would allocate on first
    // use otherwise). What comes out is thrown away.
    m_dropOut = SIZE_MAX;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = kMinSemitones; k <= kMaxSemitones; ++k) {
            m_stretcher->setPitchScale(PitchScale(pass == 0 ? k : -k));
            m_stretcher->setTimeRatio(100.0 / (k % 2 ? kMinTempo : kMaxTempo));
            for (std::size_t fed = 0; fed < kWarmFramesPerKey; fed += kRetrieveFrames / 4)
                FeedSilence(kRetrieveFrames / 4);
        }
    }
    ApplyRatios();
    Reset();
    return true;
}

void PitchShifter::Close() {
    m_stretcher.reset();
    m_inPlanes.reset();
    m_outPlanes.reset();
    m_fifo.reset();
    m_fifoFrames = m_fifoRead = m_fifoCount = 0;
    m_lag = 0;
    m_channels = 0;
    m_factor = 1;
}

void PitchShifter::SetSemitones(int semitones) {
    semitones = std::clamp(semitones, kMinSemitones, kMaxSemitones);
    if (semitones == m_semitones)
        return;
    m_semitones = semitones;
    if (m_stretcher)
        m_stretcher->setPitchScale(PitchScale(semitones));
}

void PitchShifter::SetTempo(int percent) {
    percent = ClampTempo(percent);
    if (percent == m_tempo)
        return;
    // The input the stretcher holds and has not given out yet comes out at the faster
    // ratio, not at the one it was taken at: its share of the length due is counted
    // again, or the flush at the end would be short of sound by up to the stretcher's
    // window and fill the song's last tens of milliseconds with silence. At a slower
    // tempo the stretcher gives at least what was due, so the count stands.
    if (m_stretcher && percent > m_tempo && m_due > double(m_produced)) {
        const double held = (m_due - double(m_produced)) * m_tempo / percent;
        const double floor = double(m_framesOut) - double(m_lead);
        m_due = std::max(double(m_produced) + held, floor);
    }
    m_tempo = percent;
    if (m_stretcher)
        m_stretcher->setTimeRatio(100.0 / percent);
}

void PitchShifter::Reset() {
    if (!m_stretcher)
        return;
    m_stretcher->reset();
    ApplyRatios();
    m_fifoRead = 0;
    m_fifoCount = 0;
    m_framesIn = 0;
    m_due = 0;
    m_framesOut = 0;
    m_produced = 0;
    m_skipOut = 0;
    // Silence ahead of the first frame, and as much of the output dropped again, so
    // the stretcher's output starts with its input.
    m_dropOut = m_stretcher->getStartDelay();
    m_dropFiltered = FilterDelay();
    std::fill(std::begin(m_decimated[0]), std::end(m_decimated[0]), 0.0f);
    std::fill(std::begin(m_decimated[1]), std::end(m_decimated[1]), 0.0f);
    std::fill(std::begin(m_interpolated[0]), std::end(m_interpolated[0]), 0.0f);
    std::fill(std::begin(m_interpolated[1]), std::end(m_interpolated[1]), 0.0f);
    m_decimatedAt = m_interpolatedAt = 0;
    m_oddFrame = false;
    const std::size_t pad = m_stretcher->getPreferredStartPad();
    for (std::size_t fed = 0; fed < pad;) {
        const std::size_t n = std::min(pad - fed, m_maxFrames);
        FeedSilence(n);
        fed += n;
    }
    m_lead = m_timing == Timing::Fixed ? m_lag : 0;
    m_leadLeft = m_lead;
    std::fill_n(m_fifo.get(), m_lead * m_channels, 0.0f);
    m_fifoCount = m_lead;
}

void PitchShifter::Prime(const std::int16_t* in, std::size_t frames) {
    if (!m_stretcher)
        return;
    // The silence still ahead of the shifted sound is at the head of the FIFO.
    const std::size_t skip = std::min({frames, m_leadLeft, m_fifoCount});
    m_fifoRead = (m_fifoRead + skip) % m_fifoFrames;
    m_fifoCount -= skip;
    m_lead -= skip;
    m_leadLeft -= skip;
    FeedSamples(in, frames);
}

std::size_t PitchShifter::Pending() const {
    if (!m_stretcher)
        return 0;
    return std::size_t(Due() + m_lead - m_framesOut);
}

std::size_t PitchShifter::ChangeDelay() const {
    if (!m_stretcher)
        return 0;
    return m_factor * m_stretcher->getStartDelay() + FilterDelay();
}

void PitchShifter::Put(const std::int16_t* in, std::size_t frames) {
    if (m_stretcher)
        FeedSamples(in, frames);
}

void PitchShifter::Preroll(const std::int16_t* in, std::size_t frames) {
    if (!m_stretcher)
        return;
    FeedSamples(in, frames);
    // Everything due so far is the preroll's: counted as given, and dropped as it comes.
    const std::uint64_t due = Due() - m_framesOut;
    m_framesOut += due;
    m_skipOut += due;
    DropSkipped();
}

void PitchShifter::DropSkipped() {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(m_skipOut, m_fifoCount));
    m_fifoRead = (m_fifoRead + n) % m_fifoFrames;
    m_fifoCount -= n;
    m_skipOut -= n;
}

std::size_t PitchShifter::Ready() const {
    return std::min(m_fifoCount, Pending());
}

std::size_t PitchShifter::Get(std::int16_t* out, std::size_t maxFrames) {
    const std::size_t n = std::min(maxFrames, Ready());
    Pop(out, n);
    return n;
}

// frames: of the stretcher's rate. Halved, the silence goes through the filter too, so
// that what it still holds of the sound comes out behind it.
void PitchShifter::FeedSilence(std::size_t frames) {
    const std::size_t chunk = std::max(m_maxFrames, kRetrieveFrames);
    float* planes[2] = {m_inPlanes.get(), m_inPlanes.get() + chunk};
    if (m_factor == 1)
        std::fill_n(m_inPlanes.get(), chunk * m_channels, 0.0f);
    while (frames > 0) {
        const std::size_t n = std::min(frames, chunk);
        Feed(planes, m_factor == 1 ? n : Halve(nullptr, 2 * n, planes));
        frames -= n;
    }
}

// frames of in (interleaved; silence when null) through the half-band filter into
// planes, every second one kept: returns how many were written.
std::size_t PitchShifter::Halve(const std::int16_t* in, std::size_t frames, float* const* planes) {
    std::size_t made = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = m_decimatedAt;
        for (unsigned c = 0; c < m_channels; ++c)
            m_decimated[c][at] = m_decimated[c][at + kHalfbandTaps] =
                in ? ToFloat(in[i * m_channels + c]) : 0.0f;
        m_decimatedAt = (at + 1) % kHalfbandTaps;
        const bool keep = !m_oddFrame;
        m_oddFrame = !m_oddFrame;
        if (!keep)
            continue;
        for (unsigned c = 0; c < m_channels; ++c) {
            // Oldest to newest: the newest sample is x[kHalfbandTaps - 1].
            const float* x = m_decimated[c] + at + 1;
            float sum = 0;
            for (std::size_t k = 0; k < kHalfbandTaps; ++k)
                sum += m_halfband[k] * x[kHalfbandTaps - 1 - k];
            planes[c][made] = sum;
        }
        ++made;
    }
    return made;
}

// One frame of the halved stream (planes at index i) as two frames into the FIFO,
// after the filters' delay has been dropped.
void PitchShifter::Double(float* const* planes, std::size_t i) {
    constexpr std::size_t kHistory = PitchShifter::kHalfbandTaps / 2 + 1;
    const std::size_t at = m_interpolatedAt;
    for (unsigned c = 0; c < m_channels; ++c)
        m_interpolated[c][at] = m_interpolated[c][at + kHistory] = planes[c][i];
    m_interpolatedAt = (at + 1) % kHistory;
    float frame[2][2] = {};
    for (unsigned c = 0; c < m_channels; ++c) {
        // Newest at s[kHistory - 1]: the even output takes the even taps, the odd one
        // the odd taps, at twice the gain for the zeros between the frames.
        const float* sHist = m_interpolated[c] + at + 1;
        for (std::size_t k = 0; k < kHalfbandTaps; ++k)
            frame[k & 1][c] += 2 * m_halfband[k] * sHist[kHistory - 1 - k / 2];
    }
    for (const float* out : frame) {
        if (m_dropFiltered > 0) {
            --m_dropFiltered;
            continue;
        }
        Push(out);
    }
}

void PitchShifter::Push(const float* frame) {
    if (m_fifoCount == m_fifoFrames) {
        ++m_overruns; // should not happen: the stretcher ran ahead of its input
        return;
    }
    const std::size_t at = (m_fifoRead + m_fifoCount) % m_fifoFrames * m_channels;
    for (unsigned c = 0; c < m_channels; ++c)
        m_fifo[at + c] = frame[c];
    ++m_fifoCount;
    ++m_produced;
}

void PitchShifter::Feed(const float* const* planes, std::size_t frames) {
    m_stretcher->process(planes, frames, false);
    Collect();
    if (m_skipOut > 0)
        DropSkipped();
}

// Everything the stretcher has ready goes into the FIFO, past its start delay.
void PitchShifter::Collect() {
    float* planes[2] = {m_outPlanes.get(), m_outPlanes.get() + kRetrieveFrames};
    for (int avail = m_stretcher->available(); avail > 0; avail = m_stretcher->available()) {
        std::size_t got = m_stretcher->retrieve(
            planes, std::min<std::size_t>(std::size_t(avail), kRetrieveFrames));
        if (got == 0)
            break;
        std::size_t from = 0;
        if (m_dropOut > 0) {
            from = std::min(m_dropOut, got);
            m_dropOut -= from;
        }
        if (m_factor > 1) {
            for (std::size_t i = from; i < got; ++i)
                Double(planes, i);
            continue;
        }
        for (std::size_t i = from; i < got; ++i) {
            if (m_fifoCount == m_fifoFrames) {
                ++m_overruns; // should not happen: the stretcher ran ahead of its input
                continue;
            }
            const std::size_t at = (m_fifoRead + m_fifoCount) % m_fifoFrames * m_channels;
            for (unsigned c = 0; c < m_channels; ++c)
                m_fifo[at + c] = planes[c][i];
            ++m_fifoCount;
            ++m_produced;
        }
    }
}

void PitchShifter::Pop(std::int16_t* out, std::size_t frames) {
    const std::size_t have = std::min(frames, m_fifoCount);
    for (std::size_t i = 0; i < have; ++i) {
        const std::size_t at = m_fifoRead * m_channels;
        for (unsigned c = 0; c < m_channels; ++c)
            out[i * m_channels + c] = ToSample(m_fifo[at + c]);
        m_fifoRead = (m_fifoRead + 1) % m_fifoFrames;
    }
    m_fifoCount -= have;
    m_leadLeft -= std::min(m_leadLeft, have);
    if (have < frames) {
        m_underruns += frames - have;
        std::fill(out + have * m_channels, out + frames * m_channels, std::int16_t(0));
    }
    m_framesOut += frames;
}

// Frames of in, deinterleaved, into the stretcher, m_maxFrames at a time.
void PitchShifter::FeedSamples(const std::int16_t* in, std::size_t frames) {
    const std::size_t stride = std::max(m_maxFrames, kRetrieveFrames);
    while (frames > 0) {
        const std::size_t n = std::min(frames, m_maxFrames);
        float* planes[2] = {m_inPlanes.get(), m_inPlanes.get() + stride};
        if (m_factor > 1) {
            Feed(planes, Halve(in, n, planes));
        } else {
            for (std::size_t i = 0; i < n; ++i)
                for (unsigned c = 0; c < m_channels; ++c)
                    m_inPlanes[c * stride + i] = ToFloat(in[i * m_channels + c]);
            Feed(planes, n);
        }
        m_framesIn += n;
        m_due += double(n) * 100.0 / m_tempo;
        in += n * m_channels;
        frames -= n;
    }
}

std::size_t PitchShifter::Process(const std::int16_t* in, std::int16_t* out, std::size_t frames) {
    if (!m_stretcher)
        return 0;
    std::size_t written = 0;
    while (frames > 0) {
        const std::size_t n = std::min(frames, m_maxFrames);
        FeedSamples(in, n);
        // out may be in: what is read from it has been taken already.
        // Aligned, the start's lag is made up at the end: a call never gives more
        // frames than it took.
        std::size_t give = n;
        if (m_timing == Timing::Aligned)
            give = std::min({m_fifoCount, std::size_t(Due() - m_framesOut), n});
        Pop(out + written * m_channels, give);
        written += give;
        in += n * m_channels;
        frames -= n;
    }
    return written;
}

std::size_t PitchShifter::Flush(std::int16_t* out, std::size_t maxFrames) {
    if (!m_stretcher)
        return 0;
    const std::size_t unplayed = std::min(m_leadLeft, m_fifoCount);
    m_fifoRead = (m_fifoRead + unplayed) % m_fifoFrames;
    m_fifoCount -= unplayed;
    m_lead -= unplayed;
    m_leadLeft = 0;
    const std::size_t want = std::min(Pending(), maxFrames);
    // Silence pushes the last real frames through the stretcher's window; a bounded
    // number of rounds, in case it never gives them.
    for (int round = 0; m_fifoCount < want && round < 64; ++round)
        FeedSilence(m_maxFrames);
    Pop(out, want);
    return want;
}
