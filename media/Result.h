#pragma once
// What an operation of the engine or a source reports: success, or what went wrong
// (an error kind), the system's reason where there is one (errno's text, the output
// file's last error) and the file concerned. The program presents it: the player as
// a message box, the command-line exporter as one line.
#include <string>
#include <utility>

enum class ErrorKind {
    None,
    // Opening a source
    CannotOpen,        // the file cannot be opened at all (reason: errno's text)
    NotRegularFile,    // a directory, a device or a pipe
    NotWave,           // no RIFF WAVE file the engine can play
    NotStereo,         // a WAV file with other than two channels
    Mp3Version,        // the first frame's MPEG version or rate is reserved
    Mp3Layer,          // the first frame is not Layer III
    NoFrame,           // a file named .mp3 without a single frame
    NoDecoder,         // the decoder cannot produce PCM for the stream
    DecoderFailed,     // the decoder could not be set up (reason: its text)
    CannotDecode,      // FFmpeg cannot open or decode the file (reason: its text)
    NoMemory,          // the block buffers cannot be had
    UnsupportedFormat, // neither .wav nor .mp3
    BadArchive,        // a zip that holds no single song, or a damaged or hostile one (reason: why)
    // Playing
    NoDevice, // no output device can be opened
    // Reading and exporting
    ReadFailed,     // a read of the source failed (reason: errno's text)
    OutputIsSource, // the output names the file being read
    CannotCreate,   // the output cannot be created (reason: why)
    CannotWrite,    // writing or closing the output failed (reason: why)
    NothingDecoded, // a source with frames gave no sound at all
    Interrupted,    // cancelled by a signal
};

struct Result {
    ErrorKind kind = ErrorKind::None;
    std::string reason; // the system's words, when it gave any
    std::string path;   // the file the failure concerns, when there is one
    // What a successful operation could not do fully (a source that ended before its
    // header said): the program shows it as a warning. Empty when nothing is amiss.
    std::string warning;

    static Result Ok() { return {}; }
    static Result Fail(ErrorKind kind, std::string reason = {}, std::string path = {}) {
        return Result{kind, std::move(reason), std::move(path), {}};
    }
    bool ok() const { return kind == ErrorKind::None; }
    explicit operator bool() const { return ok(); }
};
