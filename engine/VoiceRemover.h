#pragma once
// The voice-removal stage of one engine: the classic filter (VocalFilter) or the
// spectral one (StftCanceller), chosen block by block, with a crossfade between
// them when the choice changes while playing.
//
//   classic, settled ──► VocalFilter::Process, nothing else (byte for byte as ever)
//   otherwise        ──► copy of the input ──► spectral stage (voice cut on: strength
//                        the voice level, off: 0) ──► volume
//                    ──► VocalFilter::Process on the block itself
//                    ──► per frame: classic + w·(spectral − classic), w moving by
//                        1 / fade frames toward 1 (spectral) or 0 (classic)
//
// Below a voice level of 100 % the classic side is the untouched block (with the
// volume) plus the level's share of what the cut changes: at 50 % the voice is half
// as loud, 6 dB down. At 100 % both sides are what they always were.
//
// The spectral output runs one analysis window behind the input; switching to it waits
// until the stage has been fed that much, so that nothing fades into its silence. The
// classic filter keeps running beside it, so the bass history is current when the
// choice goes back. A mono stream, or one that is not 16-bit, always takes the classic
// path.
//
// Open() allocates; Process() and Reset() never do. Used by one thread at a time.
#include "engine/BassHistory.h"
#include "engine/FilterSettings.h"
#include "engine/StftCanceller.h"

#include <atomic>
#include <cstdint>
#include <memory>

class VoiceRemover {
public:
    enum class Method { Classic = 0, Spectral = 1 };

    VoiceRemover();
    ~VoiceRemover();
    VoiceRemover(const VoiceRemover&) = delete;
    VoiceRemover& operator=(const VoiceRemover&) = delete;

    // Sets up for blocks of at most maxSamples 16-bit samples. The spectral stage is
    // made only for two channels; false when its memory cannot be had (the classic
    // path still works then).
    bool Open(unsigned sampleRate, unsigned channels, unsigned maxSamples);
    void Close();
    // Whether the spectral method can apply to the open stream.
    bool SpectralApplies() const { return m_spectral.IsOpen(); }

    // Seek, stop, a new song, the key change: the spectral stage starts clean and the
    // method asked for next takes effect at once, without a fade. Any thread may ask;
    // the next Process() does it.
    void Reset();

    // One block of samples in place, as VocalFilter::Process with the buffers of the
    // block and the history, by the method p.method asks for (Method's values). The
    // count is of samples, not frames: the filter takes them in pairs whatever the
    // stream's channels, and a mono block of an odd count ends in half a frame
    // (VocalFilter::ProcessHalfFrame).
    void Process(const FilterParams& p, BassHistory& history, std::int16_t* out,
                 std::int16_t* centre, std::int16_t* bass, unsigned samples);

    // The classic filter at p.voiceLevel (0 to 100): VocalFilter::Process at 100 or
    // with the cut off, else the untouched block, volume applied, plus level / 100 of
    // the difference. plain is a scratch buffer of plainSamples; samples beyond it are
    // cut in full.
    static void ProcessClassic(const FilterParams& p, BassHistory& history, std::int16_t* out,
                               std::int16_t* centre, std::int16_t* bass, unsigned samples,
                               std::int16_t* plain, unsigned plainSamples);

    // Frames of the crossfade; 20 ms of the stream.
    unsigned FadeFrames() const { return m_fadeFrames; }
    // Frames the spectral output runs behind the input.
    unsigned SpectralLatency() const { return m_spectral.Latency(); }
    // Whether what Process() gives now holds the spectral output, and so ends a window
    // after the input does (the processing thread's view, after its last Process()).
    bool SpectralHeard() const { return m_running && m_weight > 0.0f; }

private:
    void Mix(const std::int16_t* spectral, std::int16_t* out, unsigned frames, float target);

    StftCanceller m_spectral;
    std::unique_ptr<std::int16_t[]> m_scratch;
    std::unique_ptr<std::int16_t[]> m_plain; // for ProcessClassic
    unsigned m_maxSamples = 0;
    unsigned m_rate = 0;
    unsigned m_fadeFrames = 1;
    // Set by Reset() on any thread, taken by the next Process().
    std::atomic<bool> m_resetPending{false};
    // The processing thread's own:
    bool m_running = false; // the spectral stage is being fed
    unsigned m_fed = 0;     // frames fed since its reset, up to its latency
    float m_weight = 0.0f;  // of the spectral output
};
