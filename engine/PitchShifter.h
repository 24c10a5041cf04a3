#pragma once
// Moves 16-bit interleaved PCM (mono or stereo) up or down by whole semitones and
// slows it down or speeds it up with its pitch kept: a real-time phase-vocoder
// stretcher at pitch scale 2^(N/12) and time ratio 100/tempo, with both channels
// analysed together so the stereo image holds.
//
//   Open (allocates) -> Process ... Process -> Flush ... -> Reset -> Process ...
//
// Process takes a block and gives back a block of the same length. The stretcher needs
// a window of sound ahead before it can give out a frame, so the output runs a fixed
// Lag() frames behind the input: what it holds back comes out in the next blocks, and
// Flush gives the last Lag() frames at the end. Its own start delay is compensated
// (silence fed ahead of the first frame, as much dropped from its output), so the
// first frame out after the lag is the first frame in. With Timing::Aligned the lag is
// dropped instead: the first blocks come out short and the whole output, flush
// included, has exactly the input's length and timing (for writing files).
//
// Process keeps the tempo at 100 %. At any tempo the stream goes in with Put and comes
// out with Get, as much as is ready; with Timing::Aligned output frame i is then the
// song's moment i * tempo / 100 and the whole output 100/tempo of the input's length.
//
// Nothing here allocates or locks after Open: the buffers are sized for the largest
// block there, and Open walks the stretcher once through every key so its resampler
// has its tables before the first real block. One thread calls everything after Open.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace RubberBand {
class RubberBandStretcher;
}

class PitchShifter {
public:
    static constexpr int kMinSemitones = -12;
    static constexpr int kMaxSemitones = 12;
    // The half-band filter that halves a stream above the stretcher's highest rate.
    static constexpr std::size_t kHalfbandTaps = 63;
    // The tempo in percent of the song's own.
    static constexpr int kMinTempo = 50;
    static constexpr int kMaxTempo = 150;
    static constexpr int kTempoStep = 5;

    enum class Timing {
        Fixed,   // every block out as long as the block in; the output lags by Lag()
        Aligned, // the lag dropped at the start: output frame i is input frame i
    };

    PitchShifter();
    ~PitchShifter();
    PitchShifter(const PitchShifter&) = delete;
    PitchShifter& operator=(const PitchShifter&) = delete;

    // Sets up for a stream (and ends any earlier one). Blocks passed to Process may be
    // longer than maxFrames; they are then taken in pieces. False for a format it
    // cannot take (channels other than 1 or 2, a rate outside 1 kHz to 384 kHz,
    // maxFrames 0); nothing is then open. Above 192 kHz the stretcher works on the
    // stream halved, and its output is brought back to the stream's rate.
    bool Open(unsigned rate, unsigned channels, std::size_t maxFrames, int semitones,
              Timing timing = Timing::Fixed, int tempo = 100);
    void Close();
    bool IsOpen() const { return m_stretcher != nullptr; }

    // The key, clamped to -12..12; a change while playing glides in without a click.
    void SetSemitones(int semitones);
    int Semitones() const { return m_semitones; }
    static double PitchScale(int semitones);
    // The tempo, clamped to 50..150 %; a change while playing glides in like the key's.
    void SetTempo(int percent);
    int Tempo() const { return m_tempo; }
    static int ClampTempo(int percent);

    // Shifts frames frames of in into out (they may be the same buffer). Returns the
    // frames written: always frames with Timing::Fixed; with Timing::Aligned fewer
    // until the lag has been made up.
    std::size_t Process(const std::int16_t* in, std::int16_t* out, std::size_t frames);
    // Takes frames ahead of the output, giving none: right after a Reset with
    // Timing::Fixed, priming Lag() frames makes the output start with the first primed
    // frame instead of with Lag() frames of silence (so a player that reads that much
    // ahead hears the shifted song from its first frame, and a key switched on while
    // playing follows the unshifted sound without a gap or a repeat).
    void Prime(const std::int16_t* in, std::size_t frames);
    // The stream at any tempo: Put takes frames of in; Get writes up to maxFrames of
    // what is ready into out and returns how many. Ready() never counts more than the
    // input so far is due at its tempo, so with Timing::Aligned Put, Get and Flush at
    // the end give exactly the stretched length.
    void Put(const std::int16_t* in, std::size_t frames);
    // Right after a Reset (Timing::Aligned): takes frames that came just before the
    // stream, whose sound is not given out, so the stretcher starts within the song
    // rather than from silence (a stretched start from silence is rough for a window).
    void Preroll(const std::int16_t* in, std::size_t frames);
    std::size_t Ready() const;
    std::size_t Get(std::int16_t* out, std::size_t maxFrames);
    // After the last Process: writes up to maxFrames of what is still held back and
    // returns how many; 0 once the output has caught up with the input. Silence ahead
    // of the sound that has not been given out yet (a stream shorter than the lag) is
    // dropped, so a short stream comes out as long as it went in.
    std::size_t Flush(std::int16_t* out, std::size_t maxFrames);
    // Frames that Flush has still to give.
    std::size_t Pending() const;
    // Forgets everything given so far (a seek, a stop, another song): the next block
    // starts clean, with no sound from before, at the current key.
    void Reset();

    std::size_t Lag() const { return m_lag; }
    // Output frames that a tempo change takes, beyond what is Ready(), to be heard: what
    // the stretcher holds of the sound it has already taken.
    std::size_t ChangeDelay() const;
    unsigned Channels() const { return m_channels; }
    unsigned Rate() const { return m_rate; }
    std::size_t MaxFrames() const { return m_maxFrames; }
    // Frames the output could not be given in time (written as silence) or had to be
    // dropped because the stretcher got ahead; both stay 0 in normal operation.
    std::uint64_t Underruns() const { return m_underruns; }
    std::uint64_t Overruns() const { return m_overruns; }

private:
    void Feed(const float* const* planes, std::size_t frames);
    void FeedSamples(const std::int16_t* in, std::size_t frames);
    void Collect();
    void FeedSilence(std::size_t frames);
    std::size_t Halve(const std::int16_t* in, std::size_t frames, float* const* planes);
    void Double(float* const* planes, std::size_t i);
    void Push(const float* frame);
    std::size_t FilterDelay() const { return m_factor > 1 ? kHalfbandTaps - 1 : 0; }
    void Pop(std::int16_t* out, std::size_t frames);
    std::size_t Level() const { return m_fifoCount; }
    // The output frames the input taken so far is due (floor of its stretched length).
    std::uint64_t Due() const { return std::uint64_t(m_due); }
    void ApplyRatios();
    void DropSkipped();

    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;
    unsigned m_rate = 0;
    unsigned m_channels = 0;
    std::size_t m_maxFrames = 0;
    int m_semitones = 0;
    int m_tempo = 100;
    Timing m_timing = Timing::Fixed;
    std::size_t m_lag = 0;
    unsigned m_factor = 1; // the stream's rate over the stretcher's: 1, or 2 above 192 kHz

    // The half-band filters' taps and, per channel, their last inputs twice over (so
    // that a window of them is always contiguous); written on the thread that shifts.
    float m_halfband[kHalfbandTaps] = {};
    float m_decimated[2][2 * kHalfbandTaps] = {};
    float m_interpolated[2][2 * (kHalfbandTaps / 2 + 1)] = {};
    std::size_t m_decimatedAt = 0;
    std::size_t m_interpolatedAt = 0;
    bool m_oddFrame = false;        // the next frame in is the second of a pair
    std::size_t m_dropFiltered = 0; // frames out still to drop: the filters' delay

    // Planar float blocks for the stretcher: input (m_maxFrames) and retrieval
    // (kRetrieveFrames) per channel.
    static constexpr std::size_t kRetrieveFrames = 4096;
    std::unique_ptr<float[]> m_inPlanes;
    std::unique_ptr<float[]> m_outPlanes;

    // What the stretcher gave and was not yet passed on, interleaved.
    std::unique_ptr<float[]> m_fifo;
    std::size_t m_fifoFrames = 0; // capacity
    std::size_t m_fifoRead = 0;
    std::size_t m_fifoCount = 0;

    std::size_t m_dropOut = 0;     // stretcher frames still to drop (its start delay)
    std::uint64_t m_skipOut = 0;   // output frames still to drop (the preroll's)
    std::size_t m_lead = 0;        // frames of silence ahead of the shifted sound
    std::size_t m_leadLeft = 0;    // of those, still at the head of the FIFO
    std::uint64_t m_framesIn = 0;  // real frames taken since the reset
    double m_due = 0;              // their length at the tempo each was taken at
    std::uint64_t m_framesOut = 0; // frames given out since the reset
    std::uint64_t m_produced = 0;  // frames the stretcher gave since the reset
    std::uint64_t m_underruns = 0;
    std::uint64_t m_overruns = 0;
};
