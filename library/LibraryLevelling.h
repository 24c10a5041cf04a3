#pragma once
// Levelling at playback, as the library's settings say: whether it is on, its target,
// and the gain a library song is played with. For every window that plays library
// songs (the Library window, the karaoke night's), so that they level alike.
#include "library/LibraryDatabase.h"
#include "library/LibrarySong.h"

class LibraryLevelling {
public:
    // Database settings: levelling on ("0" for off; on by default) and its target in
    // LUFS (LoudnessMeter's default when unset or not a number).
    static constexpr const char* kOnSetting = "level_loudness";
    static constexpr const char* kTargetSetting = "level_target_lufs";

    static bool On(const LibraryDatabase& db);
    static LibraryResult SetOn(LibraryDatabase& db, bool on);
    static double TargetLufs(const LibraryDatabase& db);
    // The gain in dB to open the song with: to the target, the true peak kept under
    // -1 dBTP, when levelling is on and the song's loudness is known; else 0, which
    // plays it exactly as its file holds it.
    static double GainDb(const LibraryDatabase& db, const LibrarySong& song);
};
