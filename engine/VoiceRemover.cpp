#include "engine/VoiceRemover.h"

#include "engine/VocalFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

VoiceRemover::VoiceRemover() = default;
VoiceRemover::~VoiceRemover() = default;

bool VoiceRemover::Open(unsigned sampleRate, unsigned channels, unsigned maxBytes) {
    Close();
    m_fadeFrames = std::max(1u, sampleRate / 50);
    m_plain.reset(new (std::nothrow) std::uint8_t[std::size_t(maxBytes) + 1]);
    if (!m_plain)
        return false;
    m_maxBytes = maxBytes;
    if (channels != 2 || sampleRate == 0)
        return true;
    m_scratch.reset(new (std::nothrow) std::int16_t[maxBytes / 2 + 1]);
    if (!m_scratch || !m_spectral.Open(sampleRate)) {
        Close();
        return false;
    }
    m_maxBytes = maxBytes;
    m_rate = sampleRate;
    return true;
}

void VoiceRemover::Close() {
    m_spectral.Close();
    m_scratch.reset();
    m_plain.reset();
    m_maxBytes = 0;
    m_running = false;
    m_fed = 0;
    m_weight = 0.0f;
    m_resetPending = false;
}

void VoiceRemover::Reset() {
    m_resetPending = true;
}

void VoiceRemover::Process(const FilterParams& p, BassHistory& history, std::uint8_t* out,
                           std::uint8_t* centre, std::uint8_t* bass, unsigned length) {
    const bool want = p.nMethod == int(Method::Spectral) && SpectralApplies();
    if (m_resetPending.exchange(false)) {
        m_spectral.Reset();
        m_fed = 0;
        m_running = want;
        m_weight = want ? 1.0f : 0.0f;
    }
    const unsigned plainBytes = m_plain ? m_maxBytes : 0;
    if (!m_running && !want) {
        ProcessClassic(p, history, out, centre, bass, length, m_plain.get(), plainBytes);
        return;
    }
    if (!m_running) {
        m_spectral.Reset();
        m_fed = 0;
        m_running = true;
    }

    const unsigned frames = std::min(length, m_maxBytes) / 4;
    std::memcpy(m_scratch.get(), out, std::size_t(frames) * 4);
    StftCanceller::Params sp;
    sp.targetAngle = StftCanceller::TargetFromPanWeights(p.nLeftPanWeight, p.nRightPanWeight);
    sp.crossoverHz = StftCanceller::CrossoverFromBass(p.nBassOn, p.nBassWindow, m_rate);
    sp.strength = p.bCancelOn ? float(std::clamp(p.nVoiceLevel, 0, 100)) / 100.0f : 0.0f;
    m_spectral.Process(sp, m_scratch.get(), m_scratch.get(), frames);
    auto* spectral = reinterpret_cast<std::uint8_t*>(m_scratch.get());
    if (p.bVolumeOn)
        VocalFilter::ApplyVolume(p.fVolume, spectral, frames * 4);

    ProcessClassic(p, history, out, centre, bass, length, m_plain.get(), plainBytes);
    Mix(spectral, out, frames, want ? 1.0f : 0.0f);
    if (!want && m_weight == 0.0f)
        m_running = false;
}

void VoiceRemover::ProcessClassic(const FilterParams& p, BassHistory& history, std::uint8_t* out,
                                  std::uint8_t* centre, std::uint8_t* bass, unsigned length,
                                  std::uint8_t* plain, unsigned plainBytes) {
    const int level = std::clamp(p.nVoiceLevel, 0, 100);
    if (level == 100 || !p.bCancelOn || !plain) {
        VocalFilter::Process(p, history, out, centre, bass, length);
        return;
    }
    const unsigned kept = std::min(length, plainBytes);
    std::memcpy(plain, out, kept);
    if (p.bVolumeOn)
        VocalFilter::ApplyVolume(p.fVolume, plain, kept);
    VocalFilter::Process(p, history, out, centre, bass, length);
    const float share = float(level) / 100.0f;
    for (unsigned i = 0; i + 1 < kept; i += 2) {
        std::int16_t cut, untouched;
        std::memcpy(&cut, out + i, 2);
        std::memcpy(&untouched, plain + i, 2);
        const auto v = std::int16_t(std::lrintf(float(untouched) + share * float(cut - untouched)));
        std::memcpy(out + i, &v, 2);
    }
}

// out = classic + w·(spectral − classic) frame by frame, w stepping toward target once
// the spectral stage has been fed its latency. At w = 0 or 1 one side passes unchanged.
void VoiceRemover::Mix(const std::uint8_t* spectral, std::uint8_t* out, unsigned frames,
                       float target) {
    const unsigned latency = m_spectral.Latency();
    const float step = 1.0f / float(m_fadeFrames);
    for (unsigned f = 0; f < frames; ++f) {
        if (m_fed < latency)
            ++m_fed;
        else if (m_weight < target)
            m_weight = std::min(target, m_weight + step);
        else if (m_weight > target)
            m_weight = std::max(target, m_weight - step);
        if (m_weight == 0.0f)
            continue;
        for (int c = 0; c < 2; ++c) {
            std::int16_t s, k;
            std::memcpy(&s, spectral + 4 * f + 2 * c, 2);
            std::memcpy(&k, out + 4 * f + 2 * c, 2);
            const auto v = m_weight == 1.0f
                               ? s
                               : std::int16_t(std::lrintf(float(k) + m_weight * float(s - k)));
            std::memcpy(out + 4 * f + 2 * c, &v, 2);
        }
    }
}
