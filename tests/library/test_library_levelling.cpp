// The gain a library song plays with, from the library's settings and its figures.
#include "library/LibraryLevelling.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

TEST(LibraryLevelling, TheGainFollowsTheSettingsAndTheSongsFigures) {
    TempDir dir;
    LibraryDatabase db;
    ASSERT_TRUE(db.Open(dir.Path("library.sqlite")).ok());
    LibrarySong loud;
    loud.loudness = -10.0;
    loud.truePeak = -0.5;
    LibrarySong quiet;
    quiet.loudness = -24.0;
    quiet.truePeak = -3.0; // +6 dB would put it at +3 dBTP: only +2
    const LibrarySong unmeasured;
    const struct {
        const char* on;
        const char* target;
        double loudGain, quietGain;
    } cases[] = {
        {"", "", -8.0, 2.0},      // the defaults: on, -18 LUFS
        {"1", "-14", -4.0, 2.0},  // a target of the user's
        {"1", "loud", -8.0, 2.0}, // not a number: the default
        {"1", "-14x", -8.0, 2.0}, // nor this
        {"1", "-300", -8.0, 2.0}, // no loudness a song has
        {"1", "3", -8.0, 2.0},    // above full scale
        {"0", "-14", 0.0, 0.0},   // off: every song as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.on) + " " + c.target);
        ASSERT_TRUE(db.SetSetting(LibraryLevelling::kOnSetting, c.on).ok());
        ASSERT_TRUE(db.SetSetting(LibraryLevelling::kTargetSetting, c.target).ok());
        EXPECT_DOUBLE_EQ(LibraryLevelling::GainDb(db, loud), c.loudGain);
        EXPECT_DOUBLE_EQ(LibraryLevelling::GainDb(db, quiet), c.quietGain);
        EXPECT_EQ(LibraryLevelling::GainDb(db, unmeasured), 0.0);
    }
}
