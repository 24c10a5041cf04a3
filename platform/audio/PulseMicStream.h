#pragma once
// The microphone straight on the sound server's own protocol (PulseAudio, or
// PipeWire's server for it): a record stream and a playback stream with buffers of a
// block or two, as the server's own loopback does. Each block read from the input is
// processed on the client library's thread and written at once into a buffer the
// library lends (no allocation of ours). Through PortAudio's ALSA layer the same path
// runs several blocks later and drifts from one start to the next.
#include "platform/audio/MicStream.h"

#include <array>
#include <string>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

class PulseMicStream final : public MicStream {
public:
    // Fails with NoInput when no server answers (the caller then tries PortAudio).
    static MicResult Create(const MicOptions& options, VoiceProcessor& processor,
                            std::unique_ptr<MicStream>& stream);
    // The server's sources, monitors included; empty when no server answers.
    static std::vector<std::string> InputNames();
    ~PulseMicStream() override;
    void Close() override;

    static constexpr unsigned kMaxBufferFrames = 2048;

private:
    explicit PulseMicStream(VoiceProcessor& processor) : m_processor(processor) {}
    MicResult Start(const MicOptions& options);
    bool Connect();
    void Read(std::size_t bytes);
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnRead(pa_stream* stream, std::size_t bytes, void* self);
    static void OnDropout(pa_stream* stream, void* self);

    VoiceProcessor& m_processor;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_record = nullptr;
    pa_stream* m_play = nullptr;
    bool m_closing = false; // under the loop's lock
    std::array<float, kMaxBufferFrames> m_scratch{};
};
