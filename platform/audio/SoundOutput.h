#pragma once
// The output device as the engine drives it: open with a format and a receiver of
// reports, write blocks, ask how many more it takes, pause, resume, drop, close.
// Every written block comes back exactly once, in the order written, as a
// BlockPlayed report posted to the receiver; Drop returns every queued block at once,
// none is played further. Nothing a device does after its open allocates.
//
// Which device Open gives is chosen by the environment variable KARAPHON_AUDIO:
//   unset or empty                     the default output device (PortAudio)
//   virtual[,speed=X][,writes=N][,period=FRAMES][,oversleep=SECONDS][,mic=FILE][,record=PATH]
//                                      a device without sound card, paced at X times
//                                      real time (0: as fast as possible), refusing
//                                      every write after the first N, reporting once a
//                                      period, optionally recording what it played to
//                                      a 16-bit WAV file (see VirtualOutput)
//   unavailable                        every open fails, as on a machine without sound
#include "platform/audio/BlockPlayedSink.h"
#include "platform/audio/PlayedFrames.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

// 16-bit interleaved PCM is all the engine plays.
struct SoundFormat {
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint32_t FrameBytes() const { return channels * 2u; }
    std::uint32_t BytesPerSecond() const { return rate * FrameBytes(); }
};

enum class OutputError {
    None,
    NoDevice,      // no output device can be had (or KARAPHON_AUDIO=unavailable)
    UnknownDevice, // KARAPHON_AUDIO names a device there is no such thing as
    BadSetting,    // a malformed virtual-device setting
    BadFormat,     // the device refuses the format
    CannotRecord,  // the virtual device's recording cannot be created
    BadBlock,      // a block without data
    AlreadyQueued, // the block is still queued
    NoRoom,        // every place for a report is taken
    Refused,       // the device takes no more writes
};

// What an output operation reports. reason is the system's (PortAudio's) text or ours,
// a static string: reporting never allocates.
struct OutputResult {
    OutputError error = OutputError::None;
    const char* reason = "";

    static OutputResult Ok() { return {}; }
    static OutputResult Fail(OutputError error, const char* reason) { return {error, reason}; }
    explicit operator bool() const { return error == OutputError::None; }
};

class SoundOutput {
public:
    // Opens the device that KARAPHON_AUDIO names, reporting to reports (which outlives
    // the device). On failure output is left empty.
    static OutputResult Open(const SoundFormat& format, BlockPlayedSink& reports,
                             std::unique_ptr<SoundOutput>& output);

    // Closes the device if that has not been done.
    virtual ~SoundOutput() = default;
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Queues a block behind those queued; the block stays the device's until its
    // report. Fails when it is queued already, has no data, there is no room, or the
    // device takes no more.
    virtual OutputResult Write(SoundBlock* block) = 0;
    // Blocks that can be written now.
    std::size_t SpaceLeft() const;
    // A paused device holds its place and plays silence (reports nothing) until Resume.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Takes back every queued block, reported as dropped; pause or play goes on as it was.
    virtual void Drop() = 0;
    // Drops what is queued, waits until every report has been posted and releases the
    // device. Any further write is refused. Once is enough; the destructor does it too.
    virtual void Close() = 0;

    // Times the device had to play silence because nothing was queued while running.
    virtual unsigned Underruns() const { return 0; }
    // Seconds between handing a sample to the device and hearing it, as it reports.
    virtual double OutputLatency() const { return 0; }
    // Seconds by which a report may follow the moment its block was heard: the device
    // reports what ended within a period together, at the period's end.
    virtual double ReportPeriod() const { return 0; }
    // The frames heard since the last drop (or the open), for any thread to read.
    const PlayedFrames& Played() const { return m_played; }

protected:
    SoundOutput() = default;
    // Blocks queued or waiting for their report, under m_mutex.
    virtual std::size_t InUse() const = 0;
    // What every device checks before it queues a block, under m_mutex: data, not
    // queued already, and room for its report.
    static OutputResult CheckWritable(const SoundBlock* block, std::size_t inUse,
                                      std::size_t capacity);
    static constexpr std::size_t kCapacity = 512;

    // Guards the queue and the queued flags of blocks.
    mutable std::mutex m_mutex;
    // Written under m_mutex by the device, read by anyone.
    PlayedFrames m_played;
    std::uint32_t m_playedResets = 0; // drops so far; under m_mutex
    std::int64_t m_playedEarlier = 0; // frames played before the last drop; under m_mutex
};
