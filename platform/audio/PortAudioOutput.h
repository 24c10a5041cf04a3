#pragma once
// The default output device through PortAudio (which reaches PipeWire, PulseAudio,
// JACK or ALSA). The stream runs from open to close; pause plays silence.
//
// Real-time path: the stream's callback only copies samples out of the queued blocks.
// It takes the device's lock with try_lock and plays silence when it cannot have it,
// so it never waits; every other holder keeps the lock for a few pointer moves. A
// block whose last sample has been handed to the hardware goes, with the time it
// will be heard (now + the stream's output latency), into a preallocated lock-free
// ring, and a semaphore wakes the notifier thread, which posts the block's report when
// that time has come. Nothing on the callback allocates, logs or makes a blocking call.
#include "platform/audio/FixedRing.h"
#include "platform/audio/SoundOutput.h"
#include "platform/audio/SpscRing.h"

#include <portaudio.h>

#include <atomic>
#include <semaphore.h>
#include <thread>

class PortAudioOutput final : public SoundOutput {
public:
    // Fails when there is no output device or it refuses the format.
    static OutputResult Create(const SoundFormat& format, BlockPlayedSink& reports,
                               std::unique_ptr<SoundOutput>& output);
    ~PortAudioOutput() override;

    OutputResult Write(SoundBlock* block) override;
    void Pause() override;
    void Resume() override;
    void Drop() override;
    void Close() override;
    unsigned Underruns() const override { return m_underruns.load(std::memory_order_relaxed); }

    // Seconds between handing a sample to the stream and hearing it.
    double OutputLatency() const override { return m_latency; }
    double ReportPeriod() const override { return double(kPeriodFrames) / m_format.rate; }

protected:
    std::size_t InUse() const override { return m_queue.Size() + m_done.Size(); }

private:
    PortAudioOutput(const SoundFormat& format, BlockPlayedSink& reports);
    OutputResult Start();
    static int Callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags status,
                        void* self);
    // now: the stream's time; dac: when the first frame of out will be heard.
    void Render(std::uint8_t* out, unsigned long frames, double now, double dac);
    void Notify();
    // Queued blocks to the reports, to be posted at once; m_mutex held.
    void ReturnQueued();

    struct Done {
        SoundBlock* block;
        double due; // stream time at which the block's last sample is heard; 0: dropped
    };
    // Frames of the period on which played blocks are reported.
    static constexpr long kPeriodFrames = 1024;

    const SoundFormat m_format;
    const unsigned m_frameBytes;
    BlockPlayedSink& m_reports;
    PaStream* m_stream = nullptr;
    bool m_initialised = false;
    double m_latency = 0;

    // Guarded by m_mutex (the callback holds it through try_lock).
    FixedRing<SoundBlock*, kCapacity> m_queue;
    std::uint32_t m_headOffset = 0; // bytes of the head block already played
    bool m_paused = false;
    bool m_active = false;     // blocks written since the last drop: an empty queue is an underrun
    bool m_closed = false;     // Close has begun: no more writes
    std::int64_t m_handed = 0; // frames handed to the stream since the last drop

    // Callback and Drop push (under m_mutex), the notifier pops.
    SpscRing<Done, 2 * kCapacity> m_done;
    std::atomic<std::size_t> m_flushUpTo{0}; // reports before this are posted at once
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_notifierIdle{false};     // waiting for blocks, not timing one
    std::atomic<std::size_t> m_completedUpTo{0}; // m_done.Pushed() after the callback's last
    std::atomic<unsigned> m_underruns{0};
    sem_t m_wake;
    std::thread m_notifier;
};
