#pragma once
// An opened song as the engine sees it: blocks of 16-bit signed interleaved PCM at
// the source's rate and channels, and a position that the window shows and seeks.
//
// Positions and lengths are in the source's own unit (PositionUnit says which):
// bytes of sample data for a WAV file, bytes of the file for an MP3 file, bytes of
// decoded 16-bit PCM for a source that only knows its decoded length. The window
// shows and seeks in sample frames: FramesAt turns a position into the frames of
// sound before it, PositionOfFrame a frame back into a position, LengthFrames is the
// whole; time is frames over the rate.
//
// A source is opened by its own class; all of its buffers are allocated by then.
// ReadBlock, Seek and Rewind allocate nothing and may run on the engine's thread;
// the engine never calls two of them at once.
#include <cstdint>

// The PCM that a source delivers; always 16 bits per sample.
struct AudioFormat {
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    static constexpr std::uint16_t kBitsPerSample = 16;

    unsigned FrameBytes() const { return channels * 2u; }
    bool operator==(const AudioFormat&) const = default;
};

// What one ReadBlock produced.
struct BlockRead {
    unsigned bytes = 0; // PCM bytes written, whole frames, at most BlockSize()
    // The source has nothing after this block: playback ends once it has played.
    bool last = false;
    // The source was already at its end before this block: whatever PCM the block
    // holds is a decoder's leftover that the export does not write.
    bool drained = false;
    // errno of a failed read; a failed read is also last and drained. 0 otherwise.
    int error = 0;
    // The source's own words for a failed read when errno's text is not them; valid
    // until the source's next call. nullptr otherwise.
    const char* reason = nullptr;
};

class AudioSource {
public:
    enum class PositionUnit {
        DataBytes,    // bytes of a WAV file's sample data, from its first sample byte
        FileBytes,    // bytes of the file, from its first byte (MP3)
        DecodedBytes, // bytes of the decoded 16-bit PCM, from its start
    };

    virtual ~AudioSource() = default;

    // Fills out (at least BlockSize() bytes) with the next block.
    virtual BlockRead ReadBlock(std::uint8_t* out) = 0;
    // Moves to pos (clamped to the source, rounded as the source needs); returns the
    // position actually taken. Whatever a decoder held is dropped.
    virtual std::int64_t Seek(std::int64_t pos) = 0;
    // Back to the first sample, as after the open.
    virtual void Rewind() = 0;
    // The read position: where the next block starts.
    virtual std::int64_t Position() const = 0;
    // The whole source, in the same unit; the position slider's range.
    virtual std::int64_t Length() const = 0;
    // Position units per second of sound (0 when the source cannot say).
    virtual double BytesPerSecond() const = 0;
    // Sample frames of sound before position pos.
    virtual std::int64_t FramesAt(std::int64_t pos) const = 0;
    // Sample frames of sound in the whole source: the length that is shown and
    // sought in. Asked on the window's thread, never on the engine's.
    virtual std::int64_t LengthFrames() const { return FramesAt(Length()); }
    // The position to Seek to for the sound from sample frame frame on: the place
    // the source can start at that is nearest before it. Window's thread only.
    virtual std::int64_t PositionOfFrame(std::int64_t frame) const {
        return frame < 0 ? 0 : frame * Format().FrameBytes();
    }
    virtual PositionUnit Unit() const = 0;
    // True when the window's position is the read position, which runs ahead of what
    // is heard by the engine's queue; false when the engine reports the end of each
    // block as it is played.
    virtual bool PositionIsReadAhead() const = 0;

    virtual AudioFormat Format() const = 0;
    // The most bytes one ReadBlock writes; the engine sizes its blocks from it.
    virtual unsigned BlockSize() const = 0;
    // Bytes that the source's header announced but the file did not hold, known once
    // the source has been read to its end (0 when nothing is missing).
    virtual std::int64_t MissingBytes() const { return 0; }
    // True for a source of coded frames, which must give some sound when read to its
    // end: an export of no sound at all from it is a failure, not an empty song.
    virtual bool MustDecodeSound() const { return false; }
};
