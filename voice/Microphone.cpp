/*
 * Switches the microphone's stream on and off and sends each audio block through either the voice
 * chain or the calibration. A calibration passes between the threads by atomics: StartCalibration
 * asks, the next ProcessVoice begins it, and TakeCalibration collects the result once.
 */
#include "voice/Microphone.h"

Microphone::~Microphone() {
    TurnOff();
}

MicResult Microphone::TurnOn() {
    if (m_stream)
        return MicResult::Ok();
    MicOptions options;
    options.input = m_input;
    // Opened into a local, so a failure leaves m_stream null and the microphone off.
    std::unique_ptr<MicStream> stream;
    const MicResult opened = MicStream::Open(options, *this, stream);
    if (!opened)
        return opened;
    m_stream = std::move(stream);
    return MicResult::Ok();
}

void Microphone::TurnOff() {
    if (!m_stream)
        return;
    m_stream->Close();
    m_stream.reset();
    // A calibration cut short by the stream's end has no result.
    m_calibrationAsked.store(false);
    m_calibrating.store(false);
}

void Microphone::PrepareVoice(unsigned rate) {
    m_rate = rate;
    m_chain.Prepare(rate);
}

bool Microphone::StartCalibration() {
    if (!m_stream || Calibrating() || m_calibrationAsked.load())
        return false;
    // Drops an uncollected earlier result before asking, so it cannot pass for the new one.
    m_calibrated.store(false);
    m_calibrationAsked.store(true, std::memory_order_release);
    return true;
}

std::optional<int> Microphone::TakeCalibration() {
    if (!m_calibrated.exchange(false, std::memory_order_acquire))
        return std::nullopt;
    const std::int64_t frames = m_roundTripFrames.load(std::memory_order_relaxed);
    if (frames < 0 || m_rate == 0)
        return -1;
    // Half the rate is added to round to the nearest: 4780 frames at 48000 are 99.6 ms and give
    // 100.
    return int((frames * 1000 + m_rate / 2) / m_rate);
}

void Microphone::ProcessVoice(float* samples, std::size_t frames) {
    if (m_calibrationAsked.exchange(false, std::memory_order_acquire)) {
        m_calibration.Start(m_rate);
        m_calibrating.store(true, std::memory_order_release);
    }
    if (!m_calibrating.load(std::memory_order_relaxed)) {
        m_chain.Process(samples, frames);
        return;
    }
    // Only the bursts are heard: the voice, and any echo of them, would be heard back.
    m_calibration.Process(samples, frames);
    if (m_calibration.Done()) {
        // Stored before m_calibrated is released; the acquire in TakeCalibration then guarantees
        // that it sees this value.
        m_roundTripFrames.store(m_calibration.RoundTripFrames(), std::memory_order_relaxed);
        m_calibrating.store(false, std::memory_order_release);
        m_calibrated.store(true, std::memory_order_release);
    }
}
