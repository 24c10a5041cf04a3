#pragma once
// The microphone through PortAudio: one duplex stream from the input to the default
// output, mono in, the voice on both output channels, a fixed small block. The
// callback converts, processes and copies; nothing there allocates or locks.
#include "platform/audio/MicStream.h"

#include <portaudio.h>

#include <array>

class PortAudioMicStream final : public MicStream {
public:
    static MicResult Create(const MicOptions& options, VoiceProcessor& processor,
                            std::unique_ptr<MicStream>& stream);
    static std::vector<std::string> InputNames();
    ~PortAudioMicStream() override;
    void Close() override;

    static constexpr unsigned kMaxBufferFrames = 1024;

private:
    explicit PortAudioMicStream(VoiceProcessor& processor) : m_processor(processor) {}
    MicResult Start(const MicOptions& options);
    static int Callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags status,
                        void* self);
    static void Finished(void* self);

    VoiceProcessor& m_processor;
    PaStream* m_stream = nullptr;
    bool m_initialised = false;
    int m_outChannels = 2;
    std::atomic<bool> m_closing{false};
    std::array<float, kMaxBufferFrames> m_scratch{};
};
