#pragma once
// An output device without sound card, for tests, the command line and headless
// machines. Its own thread consumes the queued blocks at speed times real time
// (0: as fast as possible), honours pause, resume and drop like a real device and
// can record every sample it played, in play order, to a 16-bit WAV file (one for
// the whole process, across devices: see SessionRecording). Like a
// sound card or a sound server, it reports played blocks once a period, all that
// ended within it together, not the moment each one ends.
#include "platform/audio/FixedRing.h"
#include "platform/audio/SessionRecording.h"
#include "platform/audio/SoundOutput.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>

class VirtualOutput final : public SoundOutput {
public:
    struct Options {
        double speed = 1.0;
        long writes = -1;       // writes accepted before every further one is refused; -1: all
        long period = 1024;     // frames of a period; 0: each block is reported as it ends
        double oversleep = 0;   // seconds the thread wakes late after every timed sleep
                                // (tests: a loaded machine, for certain)
        std::string recordPath; // empty: no recording
    };

    // Fails when the format is not usable, the speed is not, or the recording cannot
    // be created.
    static OutputResult Create(const SoundFormat& format, BlockPlayedSink& reports,
                               const Options& options, std::unique_ptr<SoundOutput>& output);
    ~VirtualOutput() override;

    OutputResult Write(SoundBlock* block) override;
    void Pause() override;
    void Resume() override;
    void Drop() override;
    void Close() override;
    double ReportPeriod() const override;

protected:
    std::size_t InUse() const override { return m_queue.Size() + m_done.Size(); }

private:
    VirtualOutput(const SoundFormat& format, BlockPlayedSink& reports, const Options& options);
    void Run();
    // Moves the head block, heard at heardNs, to the reports; m_mutex held.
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

    const SoundFormat m_format;
    BlockPlayedSink& m_reports;
    const Options m_options;

    // Guarded by m_mutex.
    FixedRing<SoundBlock*, kCapacity> m_queue;
    FixedRing<BlockPlayed, kCapacity> m_done; // played or dropped, not yet posted
    double m_headPlayed = 0;                  // seconds of the head block already played
    std::int64_t m_queuedFrames = 0;          // in m_queue
    std::int64_t m_completed = 0;             // frames played since the last drop
    unsigned m_drops = 0;
    long m_writes = 0;
    bool m_paused = false;
    bool m_quit = false;
    bool m_closed = false; // Close has begun: no more writes
    std::condition_variable m_wake;

    std::shared_ptr<SessionRecording> m_record;

    std::thread m_thread; // last: starts once everything above exists
};
