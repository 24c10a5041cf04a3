#pragma once
// A microphone without sound card, for tests and machines without one: a 16-bit PCM
// WAV file is heard from the open on (silence after its end), in blocks of the buffer
// size, at speed times real time (0: as fast as possible, stopping a few seconds after
// the file so the echo's tail is in), on a thread of its own. What the processor makes
// of it can be written to a 16-bit mono WAV file, the monitor. With mic=loopback the
// microphone is the room instead (VirtualAir): the song as played, a latency later,
// paced by the song, and the calibration's bursts the processor plays, a latency and
// the block they were played in later.
#include "platform/audio/MicStream.h"
#include "platform/audio/SessionRecording.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class VirtualMicStream final : public MicStream {
public:
    struct Options {
        std::string micPath;
        std::string monitorPath; // empty: the monitor is not kept
        double speed = 1.0;
        // mic=loopback: the microphone hears the song as the virtual output plays it,
        // latencyMs later (not its own monitor), at kLoopbackRate.
        double latencyMs = 0;
    };
    static constexpr const char* kLoopback = "loopback";
    static constexpr unsigned kLoopbackRate = 44100;
    // Seconds processed after the file's end at speed 0.
    static constexpr double kTailSeconds = 3.0;

    static MicResult Create(const MicOptions& micOptions, const Options& options,
                            VoiceProcessor& processor, std::unique_ptr<MicStream>& stream);
    ~VirtualMicStream() override;
    void Close() override;

private:
    explicit VirtualMicStream(VoiceProcessor& processor) : m_processor(processor) {}
    MicResult Load(const std::string& path);
    void Run(double speed);
    void RunLoopback(std::size_t latencyFrames);

    VoiceProcessor& m_processor;
    std::vector<float> m_input; // the whole file, mono
    std::vector<float> m_block;
    std::vector<std::int16_t> m_pcm;
    std::vector<float> m_air; // loopback: the bursts played, until heard
    std::shared_ptr<SessionRecording> m_monitor;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false; // under m_mutex
    bool m_loopback = false;
    std::thread m_thread;
};
