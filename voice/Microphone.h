#pragma once
// The singer's microphone as the programs drive it: on and off, the input chosen, the
// voice chain's settings, and what the stream reports (its latency, dropouts, a lost
// input). Owns the stream and the chain; the stream's thread only runs the chain.
// Turning it on or off is for one thread (the window's).
#include "platform/audio/MicStream.h"
#include "voice/Calibration.h"
#include "voice/VoiceChain.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class Microphone final : private VoiceProcessor {
public:
    Microphone() = default;
    ~Microphone();
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // Opens the input (empty: the default one) with its monitor; a failure leaves the
    // microphone off and says why.
    MicResult TurnOn();
    void TurnOff();
    bool On() const { return m_stream != nullptr; }
    // Takes effect at the next TurnOn.
    void SetInput(const std::string& input) { m_input = input; }
    const std::string& Input() const { return m_input; }

    // Any time, on or off.
    void Set(const VoiceSettings& settings) { m_chain.Set(settings); }
    VoiceSettings Settings() const { return m_chain.Settings(); }
    // The peak since the last call (0 while off).
    float TakeLevel() { return m_chain.Meter().Take(); }

    // Calibration: the monitor plays tone bursts in place of the voice and the input
    // listens for them. False while off or calibrating already.
    bool StartCalibration();
    bool Calibrating() const { return m_calibrating.load(std::memory_order_acquire); }
    bool PlaysTones() const override { return Calibrating(); }
    // Once it is over: the round trip in ms, or -1 when no burst came back.
    std::optional<int> TakeCalibration();

    // What the stream reports, 0 or false while off.
    const MicStream* Stream() const { return m_stream.get(); }
    bool Lost() const { return m_stream && m_stream->Lost(); }

private:
    void PrepareVoice(unsigned rate) override;
    void ProcessVoice(float* samples, std::size_t frames) override;

    std::string m_input;
    VoiceChain m_chain;
    std::unique_ptr<MicStream> m_stream;
    unsigned m_rate = 0; // the stream's, from PrepareVoice

    // The window asks, the audio thread runs it and hands the result back.
    Calibration m_calibration; // the audio thread's while m_calibrating
    std::atomic<bool> m_calibrationAsked{false};
    std::atomic<bool> m_calibrating{false};
    std::atomic<bool> m_calibrated{false};
    std::atomic<std::int64_t> m_roundTripFrames{-1};
};
