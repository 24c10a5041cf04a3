/*
 * Cuts the voice out of blocks of 16-bit samples in place, blending the results of two stages.
 * Open() sizes two scratch buffers; Process() then takes a pending reset, runs the spectral stage
 * on a copy of the block, lets ProcessClassic() rewrite the block itself, and has Mix() join the
 * two. m_running, m_fed and m_weight carry the crossfade from one block to the next, so a change
 * of method may span several blocks.
 */
#include "engine/VoiceRemover.h"

#include "engine/VocalFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The filter on a count of samples: the whole frames, then the half frame of an odd count.
void Filter(const FilterParams& p, BassHistory& history, std::int16_t* out, std::int16_t* centre,
            std::int16_t* bass, unsigned samples) {
    // Seven samples give whole = 6: three frames go to Process() and the seventh sample to
    // ProcessHalfFrame().
    const unsigned whole = samples / 2 * 2;
    VocalFilter::Process(p, history, out, centre, bass, whole / 2);
    if (whole != samples)
        VocalFilter::ProcessHalfFrame(p, history, out + whole, centre + whole, bass + whole);
}

} // namespace

VoiceRemover::VoiceRemover() = default;
VoiceRemover::~VoiceRemover() = default;

bool VoiceRemover::Open(unsigned sampleRate, unsigned channels, unsigned maxSamples) {
    Close();
    // 44100 / 50 = 882 frames. The floor of 1 keeps Mix() from dividing by zero at rates below 50.
    m_fadeFrames = std::max(1u, sampleRate / 50);
    // Made before the channel test, because the classic path needs it for partial voice levels on
    // mono streams too.
    m_plain.reset(new (std::nothrow) std::int16_t[std::size_t(maxSamples) + 1]);
    if (!m_plain)
        return false;
    m_maxSamples = maxSamples;
    if (channels != 2 || sampleRate == 0)
        return true;
    m_scratch.reset(new (std::nothrow) std::int16_t[maxSamples + 1]);
    // Close() drops m_plain as well, so after a failure here ProcessClassic() cuts in full
    // whatever the voice level.
    if (!m_scratch || !m_spectral.Open(sampleRate)) {
        Close();
        return false;
    }
    m_maxSamples = maxSamples;
    m_rate = sampleRate;
    return true;
}

void VoiceRemover::Close() {
    m_spectral.Close();
    m_scratch.reset();
    m_plain.reset();
    m_maxSamples = 0;
    m_running = false;
    m_fed = 0;
    m_weight = 0.0f;
    m_resetPending = false;
}

void VoiceRemover::Reset() {
    m_resetPending = true;
}

void VoiceRemover::Process(const FilterParams& p, BassHistory& history, std::int16_t* out,
                           std::int16_t* centre, std::int16_t* bass, unsigned samples) {
    const bool want = p.method == int(Method::Spectral) && SpectralApplies();
    // Reading and clearing the flag is one step, so a Reset() that arrives later is kept for the
    // next block.
    if (m_resetPending.exchange(false)) {
        m_spectral.Reset();
        m_fed = 0;
        m_running = want;
        m_weight = want ? 1.0f : 0.0f;
    }
    const unsigned plainSamples = m_plain ? m_maxSamples : 0;
    if (!m_running && !want) {
        ProcessClassic(p, history, out, centre, bass, samples, m_plain.get(), plainSamples);
        return;
    }
    // m_weight is 0 here, since feeding stops only at that weight, so the fade starts from the
    // pure classic sound. The reset drops frames left from before the pause.
    if (!m_running) {
        m_spectral.Reset();
        m_fed = 0;
        m_running = true;
    }

    const unsigned frames = std::min(samples, m_maxSamples) / 2;
    // The copy must come before ProcessClassic(), which overwrites out.
    std::copy_n(out, std::size_t(frames) * 2, m_scratch.get());
    StftCanceller::Params sp;
    sp.targetAngle = StftCanceller::TargetFromPanWeights(p.leftPanWeight, p.rightPanWeight);
    sp.crossoverHz = StftCanceller::CrossoverFromBass(p.bassOn, p.bassWindow, m_rate);
    sp.strength = p.cancelOn ? float(std::clamp(p.voiceLevel, 0, 100)) / 100.0f : 0.0f;
    m_spectral.Process(sp, m_scratch.get(), m_scratch.get(), frames);
    const std::int16_t* spectral = m_scratch.get();
    if (p.volumeOn)
        VocalFilter::ApplyVolume(p.volume, m_scratch.get(), frames);

    ProcessClassic(p, history, out, centre, bass, samples, m_plain.get(), plainSamples);
    Mix(spectral, out, frames, want ? 1.0f : 0.0f);
    // The stage is fed until its weight has come down to 0; stopping sooner would cut the fade
    // short.
    if (!want && m_weight == 0.0f)
        m_running = false;
}

void VoiceRemover::ProcessClassic(const FilterParams& p, BassHistory& history, std::int16_t* out,
                                  std::int16_t* centre, std::int16_t* bass, unsigned samples,
                                  std::int16_t* plain, unsigned plainSamples) {
    const int level = std::clamp(p.voiceLevel, 0, 100);
    if (level == 100 || !p.cancelOn || !plain) {
        Filter(p, history, out, centre, bass, samples);
        return;
    }
    const unsigned kept = std::min(samples, plainSamples);
    std::copy_n(out, kept, plain);
    // The filter applies the volume to its own output, so the kept copy needs it too before the
    // two are blended.
    if (p.volumeOn)
        VocalFilter::ApplyVolumeToSamples(p.volume, plain, kept);
    Filter(p, history, out, centre, bass, samples);
    const float share = float(level) / 100.0f;
    // With untouched 1000, cut 200 and level 50 the result is 1000 + 0.5 * (200 - 1000) = 600. It
    // lies between the two samples, so it fits 16 bits.
    for (unsigned i = 0; i < kept; ++i) {
        const int cut = out[i], untouched = plain[i];
        out[i] = std::int16_t(std::lrintf(float(untouched) + share * float(cut - untouched)));
    }
}

// out = classic + w·(spectral − classic) frame by frame, w stepping toward target once
// the spectral stage has been fed its latency. At w = 0 or 1 one side passes unchanged.
void VoiceRemover::Mix(const std::int16_t* spectral, std::int16_t* out, unsigned frames,
                       float target) {
    const unsigned latency = m_spectral.Latency();
    const float step = 1.0f / float(m_fadeFrames);
    for (unsigned f = 0; f < frames; ++f) {
        // The weight stands still while the stage fills. After that, 882 fade frames take it from
        // 0 to 1 in steps of 1/882, and min and max stop it exactly on the target, which the
        // comparisons with 0 and 1 rely on.
        if (m_fed < latency)
            ++m_fed;
        else if (m_weight < target)
            m_weight = std::min(target, m_weight + step);
        else if (m_weight > target)
            m_weight = std::max(target, m_weight - step);
        if (m_weight == 0.0f)
            continue;
        for (unsigned c = 0; c < 2; ++c) {
            const std::int16_t s = spectral[2 * f + c], k = out[2 * f + c];
            out[2 * f + c] = m_weight == 1.0f
                                 ? s
                                 : std::int16_t(std::lrintf(float(k) + m_weight * float(s - k)));
        }
    }
}
