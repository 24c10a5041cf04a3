#pragma once
// The singer's microphone as the programs drive it: on and off, the input chosen, the
// voice chain's settings, and what the stream reports (its latency, dropouts, a lost
// input). Owns the stream and the chain; the stream's thread only runs the chain.
// Turning it on or off is for one thread (the window's).
#include "MicStream.h"
#include "VoiceChain.h"

#include <memory>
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

    // What the stream reports, 0 or false while off.
    const MicStream* Stream() const { return m_stream.get(); }
    bool Lost() const { return m_stream && m_stream->Lost(); }

private:
    void PrepareVoice(unsigned rate) override;
    void ProcessVoice(float* samples, std::size_t frames) override;

    std::string m_input;
    VoiceChain m_chain;
    std::unique_ptr<MicStream> m_stream;
};
