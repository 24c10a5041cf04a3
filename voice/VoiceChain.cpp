/*
 * Hands settings to the audio thread without a lock and runs the effects in place on each block.
 * Set stores clamped values in atomics and then raises m_changed; TakeSettings, at the head of
 * Process, lowers the flag and copies the values into the stages. Prepare and Reset raise the same
 * flag, so stages they have altered get the stored settings back.
 */
#include "voice/VoiceChain.h"

#include <algorithm>

void VoiceChain::Prepare(unsigned rate) {
    m_gate.Prepare(rate);
    m_echo.Prepare(rate);
    m_reverbStage.Prepare(rate);
    m_limiter.Prepare(rate);
    // The gate's Prepare puts its threshold back to the default, so the next block must apply the
    // stored one again.
    m_changed.store(true, std::memory_order_release);
}

void VoiceChain::Set(const VoiceSettings& settings) {
    m_volume.store(std::clamp(settings.volume, 0.0f, kMaxVolume), std::memory_order_relaxed);
    m_echoDelayMs.store(std::clamp(settings.echoDelayMs, Echo::kMinDelayMs, Echo::kMaxDelayMs),
                        std::memory_order_relaxed);
    m_echoFeedbackPercent.store(std::clamp(settings.echoFeedbackPercent, 0, 100),
                                std::memory_order_relaxed);
    m_reverb.store(settings.reverb, std::memory_order_relaxed);
    m_gateThresholdDb.store(std::clamp(settings.gateThresholdDb, NoiseGate::kOffDb, 0.0f),
                            std::memory_order_relaxed);
    // Stored last, with release, so a reader that sees the flag also sees the values above.
    m_changed.store(true, std::memory_order_release);
}

VoiceSettings VoiceChain::Settings() const {
    VoiceSettings settings;
    settings.volume = m_volume.load(std::memory_order_relaxed);
    settings.echoDelayMs = m_echoDelayMs.load(std::memory_order_relaxed);
    settings.echoFeedbackPercent = m_echoFeedbackPercent.load(std::memory_order_relaxed);
    settings.reverb = m_reverb.load(std::memory_order_relaxed);
    settings.gateThresholdDb = m_gateThresholdDb.load(std::memory_order_relaxed);
    return settings;
}

void VoiceChain::TakeSettings() {
    // Lowered before the values are read: a Set arriving midway raises it again, and the next
    // block picks up what this one missed.
    if (!m_changed.exchange(false, std::memory_order_acquire))
        return;
    m_gain = m_volume.load(std::memory_order_relaxed);
    m_echo.SetDelayMs(m_echoDelayMs.load(std::memory_order_relaxed));
    m_echo.SetFeedbackPercent(m_echoFeedbackPercent.load(std::memory_order_relaxed));
    m_reverbStage.SetOn(m_reverb.load(std::memory_order_relaxed));
    m_gate.SetThresholdDb(m_gateThresholdDb.load(std::memory_order_relaxed));
}

void VoiceChain::Process(float* samples, std::size_t frames) {
    TakeSettings();
    m_gate.Process(samples, frames);
    if (m_gain != 1.0f)
        for (std::size_t i = 0; i < frames; ++i)
            samples[i] *= m_gain;
    m_meter.Measure(samples, frames);
    m_echo.Process(samples, frames);
    m_reverbStage.Process(samples, frames);
    m_limiter.Process(samples, frames);
}

void VoiceChain::Reset() {
    m_echo.Reset();
    // Off here, then on again through the flag if m_reverb is set; that change is what clears the
    // old tail.
    m_reverbStage.SetOn(false);
    m_changed.store(true, std::memory_order_release);
}
