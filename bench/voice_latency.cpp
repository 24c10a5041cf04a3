// The two ends of the voice latency benchmark (voice-latency-bench.sh), each on the
// sound server PortAudio reaches (PULSE_SINK and PULSE_SOURCE choose the devices):
//
//   karaphon-voice-latency monitor|monitor-portaudio SECONDS
//       the microphone as the player runs it (echo and gate off, so the voice passes
//       as it came), for SECONDS; prints what the stream reports. monitor-portaudio
//       takes the PortAudio stream even where the sound server's own is there.
//   karaphon-voice-latency measure SECONDS
//       plays a click every half second and finds each in its input, in one duplex
//       stream, so both ends count on the same clock; prints the round trip's median
//       and spread in ms
//
// The measuring stream's own round trip is in every figure; the script takes the
// difference between the path under test and the sound server's own loopback.
#include "platform/audio/PortAudioMicStream.h"
#include "voice/Microphone.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr long kClickEvery = 24000; // frames
constexpr long kClickFrames = 48;   // 1 ms of a 3 kHz burst
constexpr float kThreshold = 0.1f;

struct Measure {
    long frame = 0;          // frames since the start, the same count for input and output
    long lastClick = -1;     // frame the last click began
    bool waiting = false;    // a click out, not yet heard back
    std::vector<long> trips; // preallocated: the callback only writes
    std::atomic<std::size_t> count{0};
};

int MeasureCallback(const void* input, void* output, unsigned long frames,
                    const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* data) {
    auto& m = *static_cast<Measure*>(data);
    const auto* in = static_cast<const float*>(input);
    auto* out = static_cast<float*>(output);
    for (unsigned long i = 0; i < frames; ++i, ++m.frame) {
        const long phase = m.frame % kClickEvery;
        if (phase == 0) {
            m.lastClick = m.frame;
            m.waiting = true;
        }
        out[i] =
            phase < kClickFrames ? 0.5f * float(std::sin(2 * M_PI * 3000 * phase / kRate)) : 0.0f;
        if (m.waiting && in && std::fabs(in[i]) > kThreshold && m.frame > m.lastClick) {
            const std::size_t n = m.count.load(std::memory_order_relaxed);
            if (n < m.trips.size()) {
                m.trips[n] = m.frame - m.lastClick;
                m.count.store(n + 1, std::memory_order_release);
            }
            m.waiting = false;
        }
    }
    return paContinue;
}

int RunMeasure(double seconds) {
    if (Pa_Initialize() != paNoError)
        return 1;
    PaStreamParameters in{}, out{};
    in.device = Pa_GetDefaultInputDevice();
    out.device = Pa_GetDefaultOutputDevice();
    if (in.device == paNoDevice || out.device == paNoDevice) {
        std::fprintf(stderr, "no input or output device\n");
        return 1;
    }
    in.channelCount = out.channelCount = 1;
    in.sampleFormat = out.sampleFormat = paFloat32;
    in.suggestedLatency = Pa_GetDeviceInfo(in.device)->defaultLowInputLatency;
    out.suggestedLatency = Pa_GetDeviceInfo(out.device)->defaultLowOutputLatency;
    Measure m;
    m.trips.resize(std::size_t(seconds * kRate / kClickEvery) + 4);
    PaStream* stream = nullptr;
    if (const PaError e =
            Pa_OpenStream(&stream, &in, &out, kRate, 128, paNoFlag, MeasureCallback, &m);
        e != paNoError) {
        std::fprintf(stderr, "%s\n", Pa_GetErrorText(e));
        return 1;
    }
    Pa_StartStream(stream);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    std::vector<long> trips(m.trips.begin(), m.trips.begin() + long(m.count.load()));
    // The first clicks meet buffers still filling.
    if (trips.size() > 4)
        trips.erase(trips.begin(), trips.begin() + 2);
    if (trips.empty()) {
        std::printf("no click came back\n");
        return 1;
    }
    std::sort(trips.begin(), trips.end());
    auto ms = [](long frames) { return 1000.0 * double(frames) / kRate; };
    std::printf("clicks %zu round trip median %.1f ms min %.1f max %.1f\n", trips.size(),
                ms(trips[trips.size() / 2]), ms(trips.front()), ms(trips.back()));
    return 0;
}

struct PlainVoice : VoiceProcessor {
    VoiceChain chain;
    void PrepareVoice(unsigned rate) override { chain.Prepare(rate); }
    void ProcessVoice(float* samples, std::size_t frames) override {
        chain.Process(samples, frames);
    }
};

int RunMonitor(double seconds, bool portAudio) {
    PlainVoice voice;
    VoiceSettings plain;
    plain.echoFeedbackPercent = 0;
    plain.gateThresholdDb = NoiseGate::kOffDb;
    voice.chain.Set(plain);
    std::unique_ptr<MicStream> stream;
    const MicResult on = portAudio ? PortAudioMicStream::Create(MicOptions{}, voice, stream)
                                   : MicStream::Open(MicOptions{}, voice, stream);
    if (!on) {
        std::fprintf(stderr, "microphone: %s\n", on.reason);
        return 1;
    }
    std::printf("monitor %u Hz, %u frames a block, reported latency %.1f ms\n", stream->Rate(),
                stream->BufferFrames(), stream->Latency() * 1000);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::printf("monitor dropouts %u lost %d\n", stream->Dropouts(), int(stream->Lost()));
    stream->Close();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "monitor" && mode != "monitor-portaudio" && mode != "measure") {
        std::fprintf(stderr, "usage: %s monitor|monitor-portaudio|measure SECONDS\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    return mode == "measure" ? RunMeasure(seconds)
                             : RunMonitor(seconds, mode == "monitor-portaudio");
}
