#pragma once
// The spectral voice-removal stage, on interleaved 16-bit stereo frames:
//
//   in ──► per channel: sliding window of N, sqrt-Hann, real FFT (hop N / 4)
//      ──► per bin (Predict, the default): the part along the target direction is
//          replaced by what the part across it predicts (see ApplyPrediction), so every
//          source off the target keeps its place and the target's goes
//      ──► per bin: how closely (L, R) points at the target direction, in phase
//          ──► removal weight g: 1 on the target, falling to 0 at the mask's width
//          ──► smoothed over neighbouring bins, then over time (one pole per bin)
//      ──► what is left × (1 − g): the rest of the target's room
//      ──► × the room gain: the target's late reverberation, estimated from the removed
//          part's earlier frames by a decay fitted per band (see FitRoom)
//      ──► the bass blended back as the classic moving average keeps it (its part
//          across the target with the room gain too)
//      ──► inverse FFT, sqrt-Hann, overlap-add ──► out, N frames late
//
// The sqrt-Hann pair at a hop of N / 4 sums to a constant, so with nothing removed the
// output is the input delayed by Latency() frames, exactly up to float rounding.
//
// Open() allocates every buffer and makes the FFT plans; Process() and Reset() never
// allocate. One object is used by one thread at a time.
#include <cstdint>
#include <memory>

class StftCanceller {
public:
    // What to remove, taken afresh on every call.
    struct Params {
        // The direction of what is removed, as the angle atan2(right gain, left gain):
        // 0 is hard left, π/4 the centre, π/2 hard right.
        float targetAngle = 0.785398163f;
        // Bins below this frequency (Hz) are left alone; 0 keeps none.
        float crossoverHz = 0.0f;
        // 1 removes fully, 0 removes nothing (the mask is then exactly 1).
        float strength = 1.0f;
    };

    // How the stage works. The defaults are the ones chosen by bench/voice-removal-bench.sh.
    struct Tuning {
        // What is taken out of a bin (see ApplyMask and ApplyPrediction).
        enum class Form { Scale, Project, Smaller, Predict } form = Form::Predict;
        // The mask: angular distance (degrees) from the target up to which a bin is
        // removed fully, and beyond which it is kept fully; raised cosine in between.
        float innerDegrees = 16.0f;
        float outerDegrees = 36.0f;
        // Half-width of the smoothing over neighbouring bins (0: none), and the weight of
        // the previous frame in the smoothing over time (0: none): of the mask, and in
        // Predict of its regression, whose mask then has maskRadius and maskSmoothing.
        int freqRadius = 5;
        float timeSmoothing = 0.95f;
        int maskRadius = 2;
        float maskSmoothing = 0.98f;
        // Predict: the largest |β|, and the share of the bin's part along the target that
        // the regression's denominator adds (0: plain least squares).
        float predictLimit = 3.5f;
        float predictRidge = 0.1f;
        // Below the crossover, the bins kept as the classic method's moving average keeps
        // them (see Kept); false cuts there instead.
        bool crossoverFollowsAverage = true;
        // Predict: take out the voice's room as well (see FitRoom; docs/voice-room.md).
        bool room = true;
        // How much of the estimated room is taken (over-subtraction), the least gain a
        // bin keeps, the weight of the previous frame in the gain's smoothing over time,
        // and the seconds over which the room's decay and level are fitted.
        float roomOver = 3.0f;
        float roomFloor = 0.4f;
        float roomSmoothing = 0.8f;
        float roomSeconds = 6.0f;
        // The least correlation between the fit and the energy left for a band to be cut.
        float roomCorrelation = 0.0f;
    };

    StftCanceller();
    ~StftCanceller();
    StftCanceller(const StftCanceller&) = delete;
    StftCanceller& operator=(const StftCanceller&) = delete;

    // Sets up for a stream of sampleRate. false when the memory or the plans cannot be
    // had (the stage then stays closed).
    bool Open(unsigned sampleRate, const Tuning& tuning);
    bool Open(unsigned sampleRate) { return Open(sampleRate, Tuning()); }
    void Close();
    bool IsOpen() const { return m_open; }

    // Forgets the history: the next output is silence for Latency() frames, then the
    // input from the call after this one (seek, stop, a new song).
    void Reset();

    // Frames of delay between in and out; the analysis window's length.
    unsigned Latency() const { return m_n; }
    unsigned WindowLength() const { return m_n; }

    // frames interleaved stereo frames from in to out, any number per call; in and out
    // may be the same buffer. Does nothing while closed.
    void Process(const Params& params, const std::int16_t* in, std::int16_t* out, unsigned frames);

    // The analysis window for a sample rate: 2048 at 44.1 kHz, the power of two
    // nearest the same duration at other rates (at least 256).
    static unsigned WindowFor(unsigned sampleRate);
    // The target angle for the classic method's pan weights: the centre estimate
    // (L·WL + R·WR) / (WL + WR) leans to the side with the larger weight, so that is
    // where the removed voice is taken to sit.
    static float TargetFromPanWeights(int leftWeight, int rightWeight);
    // The crossover for the classic bass settings: the half-power frequency of the
    // classic moving average over window / 2 frames, 0.443 · rate / (window / 2);
    // 0 (nothing kept) with the extra bass off.
    static float CrossoverFromBass(int bassOn, int bassWindow, unsigned sampleRate);

private:
    struct Buffers;

    void ProcessHop(const Params& params);
    void ComputeMask(const Params& params);
    void ApplyMask(const Params& params);
    void ApplyPrediction(const Params& params);
    void FitRoom();
    float RoomGain(unsigned k);
    void SmoothMask(const Params& params);
    float Weight(float part, float energy) const;
    float Kept(const Params& params, unsigned k) const;
    unsigned ProtectedBins(const Params& params) const;

    bool m_open = false;
    unsigned m_n = 0;    // window
    unsigned m_hop = 0;  // N / 4
    unsigned m_bins = 0; // N / 2 + 1
    unsigned m_rate = 0;
    unsigned m_fill = 0;   // input frames since the last hop
    unsigned m_bands = 0;  // of the room's fit
    unsigned m_frames = 0; // hops since the reset, up to the room's fitting time
    Tuning m_tuning;
    std::unique_ptr<Buffers> m_buf;
};
