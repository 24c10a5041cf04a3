/*
 * Runs a live voice path: input samples go through a voice processor and straight back out to the
 * default output, inside one PortAudio callback. Start chooses the devices, opens the stream and
 * prepares the processor before the callback can run. From then on the callback and the owner
 * share only what was set before the start, plus atomics. Closing stops the stream, and the
 * destructor then closes it and releases PortAudio, in that order.
 */
#include "platform/audio/PortAudioMicStream.h"
#include "platform/audio/QuietStderr.h"

#include <algorithm>
#include <cstring>

namespace {

// An empty name means the system default. Otherwise the first device with input channels whose
// name matches exactly wins, so an output-only device of the same name is passed over.
PaDeviceIndex FindInput(const std::string& name) {
    if (name.empty())
        return Pa_GetDefaultInputDevice();
    for (PaDeviceIndex i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->maxInputChannels > 0 && name == info->name)
            return i;
    }
    return paNoDevice;
}

} // namespace

// On failure stream is left as it was, and the half-started object's destructor undoes whatever
// Start had reached.
MicResult PortAudioMicStream::Create(const MicOptions& options, VoiceProcessor& processor,
                                     std::unique_ptr<MicStream>& stream) {
    std::unique_ptr<PortAudioMicStream> mic(new PortAudioMicStream(processor));
    const MicResult started = mic->Start(options);
    if (started)
        stream = std::move(mic);
    return started;
}

// PortAudio counts its initialisations, so this pair leaves an open stream alone. The names are
// copied before Pa_Terminate, which frees the device records.
std::vector<std::string> PortAudioMicStream::InputNames() {
    std::vector<std::string> names;
    QuietStderr quiet;
    if (Pa_Initialize() != paNoError)
        return names;
    for (PaDeviceIndex i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->maxInputChannels > 0)
            names.emplace_back(info->name);
    }
    Pa_Terminate();
    return names;
}

MicResult PortAudioMicStream::Start(const MicOptions& options) {
    QuietStderr quiet;
    if (const PaError e = Pa_Initialize(); e != paNoError)
        return MicResult::Fail(MicError::NoInput, Pa_GetErrorText(e));
    // Set before any later return, so that the destructor pairs every successful Pa_Initialize
    // with one Pa_Terminate.
    m_initialised = true;
    const PaDeviceIndex input = FindInput(options.input);
    if (input == paNoDevice)
        return options.input.empty()
                   ? MicResult::Fail(MicError::NoInput, "there is no input device")
                   : MicResult::Fail(MicError::UnknownInput, "the chosen input is not there");
    const PaDeviceIndex output = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* inInfo = Pa_GetDeviceInfo(input);
    const PaDeviceInfo* outInfo = output == paNoDevice ? nullptr : Pa_GetDeviceInfo(output);
    if (!inInfo || !outInfo)
        return MicResult::Fail(MicError::NoInput, "there is no output device for the voice");

    PaStreamParameters in{};
    in.device = input;
    in.channelCount = 1;
    in.sampleFormat = paFloat32;
    PaStreamParameters out{};
    out.device = output;
    out.channelCount = std::min(2, outInfo->maxOutputChannels);
    out.sampleFormat = paFloat32;
    // 0 becomes 128, 8 becomes 16 and 4000 becomes 1024.
    const unsigned frames = std::clamp<unsigned>(options.bufferFrames ? options.bufferFrames : 128,
                                                 16, kMaxBufferFrames);
    // The rate asked for, else the input's own.
    double rate = options.rate ? options.rate : inInfo->defaultSampleRate;
    // A block each way where the device allows it: its "low" latency is the safe
    // figure for any use, several times what a voice needs.
    const double target = double(frames) / rate;
    // 128 frames at 48000 Hz make a target of about 2.7 ms; a device whose own low figure is
    // smaller keeps that.
    in.suggestedLatency = std::min(inInfo->defaultLowInputLatency, target);
    out.suggestedLatency = std::min(outInfo->defaultLowOutputLatency, target);
    if (Pa_IsFormatSupported(&in, &out, rate) != paFormatIsSupported)
        rate = inInfo->defaultSampleRate;
    const PaError opened = Pa_OpenStream(&m_stream, &in, &out, rate, frames, paNoFlag,
                                         &PortAudioMicStream::Callback, this);
    if (opened != paNoError) {
        m_stream = nullptr;
        return MicResult::Fail(MicError::CannotOpen, Pa_GetErrorText(opened));
    }
    // The callback reads m_outChannels, so these are stored before Pa_StartStream.
    m_rate = unsigned(rate);
    m_outChannels = out.channelCount;
    m_bufferFrames = frames;
    if (const PaStreamInfo* info = Pa_GetStreamInfo(m_stream))
        m_latency = info->inputLatency + info->outputLatency;
    Pa_SetStreamFinishedCallback(m_stream, &PortAudioMicStream::Finished);
    m_processor.PrepareVoice(m_rate);
    if (const PaError e = Pa_StartStream(m_stream); e != paNoError)
        return MicResult::Fail(MicError::CannotOpen, Pa_GetErrorText(e));
    return MicResult::Ok();
}

PortAudioMicStream::~PortAudioMicStream() {
    Close();
    if (m_stream)
        Pa_CloseStream(m_stream);
    if (m_initialised) {
        QuietStderr quiet;
        Pa_Terminate();
    }
}

void PortAudioMicStream::Close() {
    // The flag is raised before the abort, so that Finished does not take this stop for a lost
    // device. It also makes a second call do nothing.
    if (m_closing.exchange(true))
        return;
    if (m_stream)
        Pa_AbortStream(m_stream); // the callback has returned for good
}

int PortAudioMicStream::Callback(const void* input, void* output, unsigned long frames,
                                 const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags status,
                                 void* self) {
    auto* mic = static_cast<PortAudioMicStream*>(self);
    if (status & (paInputOverflow | paInputUnderflow | paOutputUnderflow | paOutputOverflow))
        mic->m_dropouts.fetch_add(1, std::memory_order_relaxed);
    const auto* in = static_cast<const float*>(input);
    auto* out = static_cast<float*>(output);
    const int channels = mic->m_outChannels;
    unsigned long done = 0;
    while (done < frames) {
        // The scratch block holds kMaxBufferFrames, so a larger buffer is done in pieces: 2500
        // frames go as 1024, 1024 and 452.
        const unsigned long n = std::min<unsigned long>(frames - done, kMaxBufferFrames);
        float* block = mic->m_scratch.data();
        if (in)
            std::memcpy(block, in + done, n * sizeof(float));
        else
            std::fill(block, block + n, 0.0f); // an input that delivered nothing
        mic->m_processor.ProcessVoice(block, n);
        // The processed mono sample is repeated on each interleaved channel: with two, frame 5
        // fills out[10] and out[11].
        for (unsigned long i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                out[(done + i) * channels + c] = block[i];
        done += n;
    }
    mic->m_frames.fetch_add(std::int64_t(frames), std::memory_order_release);
    return paContinue;
}

// PortAudio calls this whenever the stream stops, wanted or not; m_closing tells the two apart.
void PortAudioMicStream::Finished(void* self) {
    auto* mic = static_cast<PortAudioMicStream*>(self);
    // Stopped without Close: the device went away.
    if (!mic->m_closing.load())
        mic->m_lost.store(true, std::memory_order_release);
}
