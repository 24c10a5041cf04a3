#pragma once
// A song's EBU R128 integrated loudness and true peak, measured with libebur128 over
// the PCM of any source the player opens (zipped songs too): decoded as fast as the
// source goes, nothing played, nothing written. The level gain rule that turns the
// figures into a playback gain is here too, as a pure function.
#include "media/AudioSource.h"
#include "media/Result.h"

#include <cmath>
#include <functional>
#include <string>

struct LoudnessFigures {
    // Integrated loudness in LUFS; -infinity when nothing is loud enough to be
    // measured (silence, or a song shorter than one 400 ms gating block).
    double integratedLufs = -INFINITY;
    // The highest true peak of any channel in dBTP; -infinity for digital silence.
    double truePeakDbtp = -INFINITY;
    double seconds = 0; // the sound measured

    bool HasLoudness() const { return std::isfinite(integratedLufs); }
};

class LoudnessMeter {
public:
    static constexpr double kDefaultTargetLufs = -18.0;
    static constexpr double kDefaultCeilingDbtp = -1.0;

    // Opens path as the player does and measures it. cancelled, when given, is asked
    // between blocks: a measurement it ends fails with ErrorKind::Interrupted.
    static Result MeasureFile(const std::string& path, LoudnessFigures& figures,
                              const std::function<bool()>& cancelled = {});
    // Measures an opened source from its start to its end; it is left at its end.
    static Result MeasureSource(AudioSource& source, LoudnessFigures& figures,
                                const std::function<bool()>& cancelled = {});

    // The gain in dB that brings a song to targetLufs, lowered so that its true peak
    // stays at or under ceilingDbtp. 0 for a song without a loudness (silence, too
    // short) or with figures that are not numbers.
    static double LevelGainDb(const LoudnessFigures& figures,
                              double targetLufs = kDefaultTargetLufs,
                              double ceilingDbtp = kDefaultCeilingDbtp);
};
