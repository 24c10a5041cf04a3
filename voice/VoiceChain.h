#pragma once
// What the singer hears of the microphone, one mono block at a time on the audio
// thread: the noise gate, the volume, the echo, the small reverb, the limiter. The
// meter reads the voice after the volume, before the effects. Settings may change
// from any thread; the audio thread takes them at the start of its next block.
// Nothing after Prepare allocates or locks.
#include "voice/Echo.h"
#include "voice/LevelMeter.h"
#include "voice/Limiter.h"
#include "voice/NoiseGate.h"
#include "voice/SmallReverb.h"

#include <atomic>
#include <cstddef>

struct VoiceSettings {
    float volume = 1.0f; // linear, unity by default
    int echoDelayMs = Echo::kDefaultDelayMs;
    int echoFeedbackPercent = Echo::kDefaultFeedbackPercent;
    bool reverb = false;
    float gateThresholdDb = NoiseGate::kDefaultThresholdDb; // NoiseGate::kOffDb: no gate
};

class VoiceChain {
public:
    static constexpr float kMaxVolume = 4.0f; // +12 dB for a quiet microphone

    // Sizes every line for rate; the only allocation. Settings stay as they are.
    void Prepare(unsigned rate);
    void Set(const VoiceSettings& settings);
    VoiceSettings Settings() const;

    // In place; frames of any count.
    void Process(float* samples, std::size_t frames);
    // Forgets echo and reverb tails (the microphone was off).
    void Reset();

    LevelMeter& Meter() { return m_meter; }

private:
    void TakeSettings();

    // Written by Set, read by the audio thread.
    std::atomic<float> m_volume{1.0f};
    std::atomic<int> m_echoDelayMs{Echo::kDefaultDelayMs};
    std::atomic<int> m_echoFeedbackPercent{Echo::kDefaultFeedbackPercent};
    std::atomic<bool> m_reverb{false};
    std::atomic<float> m_gateThresholdDb{NoiseGate::kDefaultThresholdDb};
    std::atomic<bool> m_changed{true};

    // The audio thread's.
    NoiseGate m_gate;
    Echo m_echo;
    SmallReverb m_reverbStage;
    Limiter m_limiter;
    LevelMeter m_meter;
    float m_gain = 1.0f;
};
