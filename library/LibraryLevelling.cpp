/*
 * Turns two stored settings and a song's measured loudness into the gain it is played with. GainDb
 * asks On, then TargetLufs; both read the database at each call, so a changed setting counts from
 * the next call.
 */
#include "library/LibraryLevelling.h"

#include "media/LoudnessMeter.h"

#include <cmath>
#include <cstdlib>

bool LibraryLevelling::On(const LibraryDatabase& db) {
    return db.Setting(kOnSetting) != "0";
}

LibraryResult LibraryLevelling::SetOn(LibraryDatabase& db, bool on) {
    return db.SetSetting(kOnSetting, on ? "1" : "0");
}

double LibraryLevelling::TargetLufs(const LibraryDatabase& db) {
    const std::string set = db.Setting(kTargetSetting);
    char* end = nullptr;
    // The number must take up the whole string: "-16 LUFS" stops at the space and gives the
    // default, "-16" is used.
    const double target = std::strtod(set.c_str(), &end);
    // A value that is no number, or no loudness a song could be brought to: the default.
    if (set.empty() || *end != '\0' || !std::isfinite(target) || target > 0 || target < -70)
        return LoudnessMeter::kDefaultTargetLufs;
    return target;
}

double LibraryLevelling::GainDb(const LibraryDatabase& db, const LibrarySong& song) {
    if (!song.loudness || !On(db))
        return 0;
    LoudnessFigures figures;
    figures.integratedLufs = *song.loudness;
    figures.truePeakDbtp = song.truePeak ? *song.truePeak : -INFINITY;
    return LoudnessMeter::LevelGainDb(figures, TargetLufs(db));
}
