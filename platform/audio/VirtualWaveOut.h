#pragma once
// An output device without sound card, for tests, the command line and headless
// machines. Its own thread consumes the queued blocks at speed times real time
// (0: as fast as possible), honours pause, restart and reset like a real device and
// can record every sample it played, in play order, to a 16-bit WAV file (one for
// the whole process, across devices: see SessionRecording). Like a
// sound card or a sound server, it reports played blocks once a period, all that
// ended within it together, not the moment each one ends.
#include "FixedRing.h"
#include "SessionRecording.h"
#include "WaveOut.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>

class VirtualWaveOut final : public WaveOut {
public:
    struct Options {
        double speed = 1.0;
        long writes = -1;       // writes accepted before every further one is refused; -1: all
        long period = 1024;     // frames of a period; 0: each block is reported as it ends
        double oversleep = 0;   // seconds the thread wakes late after every timed sleep
                                // (tests: a loaded machine, for certain)
        std::string recordPath; // empty: no recording
    };

    // nullptr with *result set when the format is not 16-bit PCM or the recording
    // cannot be created.
    static VirtualWaveOut* Create(const WaveOutFormat& format, ThreadMessageReceiver* receiver,
                                  const Options& options, MMRESULT* result);
    ~VirtualWaveOut() override;

    MMRESULT Write(WAVEHDR* header) override;
    MMRESULT Pause() override;
    MMRESULT Restart() override;
    MMRESULT Reset() override;
    double ReportPeriod() const override;

private:
    VirtualWaveOut(const WaveOutFormat& format, ThreadMessageReceiver* receiver,
                   const Options& options);
    void Run();
    // Moves the head block, heard at heardNs, to the completions; m_mutex held.
    void CompleteHead(std::int64_t heardNs);
    // Seconds the head block takes to play at the set speed; m_mutex held.
    double HeadSeconds() const;
    // The first end of a period at or after t.
    std::chrono::steady_clock::time_point PeriodEnd(std::chrono::steady_clock::time_point t) const;
    // The last end of a period at or before t.
    std::chrono::steady_clock::time_point
    LastPeriodEnd(std::chrono::steady_clock::time_point t) const;
    std::chrono::steady_clock::duration Period() const;
    // Publishes the frames heard: speed 0 holds them, otherwise they run on through the
    // head block from now; m_mutex held.
    void PublishPlayed(double speed);

    static constexpr std::size_t kCapacity = 512;

    const WaveOutFormat m_format;
    ThreadMessageReceiver* const m_receiver;
    const Options m_options;

    // Guarded by m_mutex.
    FixedRing<WAVEHDR*, kCapacity> m_queue;
    FixedRing<WAVEHDR*, kCapacity> m_done; // played or reset, not yet posted
    double m_headPlayed = 0;               // seconds of the head block already played
    std::int64_t m_queuedFrames = 0;       // in m_queue
    std::int64_t m_completed = 0;          // frames played since the last reset
    unsigned m_resets = 0;
    long m_writes = 0;
    bool m_paused = false;
    bool m_quit = false;
    std::condition_variable m_wake;

    std::shared_ptr<SessionRecording> m_record;

    std::thread m_thread; // last: starts once everything above exists
};
