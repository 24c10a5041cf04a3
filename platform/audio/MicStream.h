#pragma once
// The microphone and its monitor: one stream that takes the voice from an input and
// plays it, processed, at once, with small buffers, beside the song's own stream (the
// sound server mixes the two after the song's voice removal and key change, and the
// voice never waits in the song's queue).
//
// Which stream Open gives follows KARAPHON_AUDIO, as for the song's output:
//   unset or empty       the chosen input (the default one unless named) and the
//                        default output, through PortAudio
//   virtual,...,mic=FILE a 16-bit PCM WAV file is the microphone from the open on; its
//                        monitor is written to monitor=PATH when that is given
//   virtual,...,mic=loopback[,mic-latency=MS]
//                        the microphone hears the song the virtual output plays, MS later
//   virtual or unavailable without mic=: there is no microphone
#include "platform/audio/VoiceProcessor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class MicError {
    None,
    NoInput,      // no input device (or none in KARAPHON_AUDIO)
    UnknownInput, // the input asked for is not there (unplugged since it was chosen)
    BadSetting,   // a malformed KARAPHON_AUDIO
    BadFile,      // the virtual microphone's file is not 16-bit PCM WAV
    CannotOpen,   // the device refused the stream
};

struct MicResult {
    MicError error = MicError::None;
    const char* reason = ""; // static: reporting never allocates

    static MicResult Ok() { return {}; }
    static MicResult Fail(MicError error, const char* reason) { return {error, reason}; }
    explicit operator bool() const { return error == MicError::None; }
};

struct MicOptions {
    std::string input;           // a name from InputNames(); empty: the default input
    unsigned rate = 48000;       // asked for; a virtual microphone takes its file's
    unsigned bufferFrames = 128; // per callback, where the server allows
};

class MicStream {
public:
    // Starts the stream, calling processor for every block until Close.
    static MicResult Open(const MicOptions& options, VoiceProcessor& processor,
                          std::unique_ptr<MicStream>& stream);
    // The inputs there are to choose from, for the settings.
    static std::vector<std::string> InputNames();

    virtual ~MicStream() = default;
    MicStream(const MicStream&) = delete;
    MicStream& operator=(const MicStream&) = delete;

    // Stops the stream: the processor is not called again. The destructor does it too.
    virtual void Close() = 0;

    unsigned Rate() const { return m_rate; }
    unsigned BufferFrames() const { return m_bufferFrames; }
    // Seconds from the voice at the input to it at the output, as the device reports.
    double Latency() const { return m_latency; }
    // Blocks lost or late (input overflows, output underflows); any thread.
    unsigned Dropouts() const { return m_dropouts.load(std::memory_order_relaxed); }
    // Frames processed so far; any thread.
    std::int64_t Frames() const { return m_frames.load(std::memory_order_acquire); }
    // The stream stopped by itself: the input or output went away.
    bool Lost() const { return m_lost.load(std::memory_order_acquire); }

protected:
    MicStream() = default;
    unsigned m_rate = 0;
    unsigned m_bufferFrames = 0;
    double m_latency = 0;
    std::atomic<unsigned> m_dropouts{0};
    std::atomic<std::int64_t> m_frames{0};
    std::atomic<bool> m_lost{false};
};
