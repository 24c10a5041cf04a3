#include "Microphone.h"

Microphone::~Microphone() {
    TurnOff();
}

MicResult Microphone::TurnOn() {
    if (m_stream)
        return MicResult::Ok();
    MicOptions options;
    options.input = m_input;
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
}

void Microphone::PrepareVoice(unsigned rate) {
    m_chain.Prepare(rate);
}

void Microphone::ProcessVoice(float* samples, std::size_t frames) {
    m_chain.Process(samples, frames);
}
