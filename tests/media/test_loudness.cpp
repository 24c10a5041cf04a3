// The loudness meter against signals whose loudness the standard fixes, silence, a
// song too short to gate, the sources it reads (MP3, zipped), and the level gain rule.
#include "media/LoudnessMeter.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// A sine of the given peak level in dBFS, the same in every channel.
std::vector<std::int16_t> Sine(double dbfs, double hz, double seconds, unsigned rate,
                               unsigned channels) {
    const std::size_t frames = std::size_t(seconds * rate);
    const double amplitude = 32767.0 * std::pow(10.0, dbfs / 20);
    std::vector<std::int16_t> s(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            s[i * channels + c] =
                std::int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
    return s;
}

TEST(LoudnessMeter, MeasuresKnownSignalsAsTheStandardDefinesThem) {
    struct Case {
        const char* name;
        double dbfs;
        unsigned rate, channels;
        double lufs, peak; // expected, each within 0.5
    };
    // A 1 kHz sine in both channels measures its level in dBFS as LUFS.
    for (const Case c : {Case{"-20 dBFS stereo 48 kHz", -20, 48000, 2, -20, -20},
                         Case{"-20 dBFS stereo 44.1 kHz", -20, 44100, 2, -20, -20},
                         Case{"-6 dBFS stereo 44.1 kHz", -6, 44100, 2, -6, -6}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Path("sine.wav");
        WriteFile(path, Wav16(Sine(c.dbfs, 1000, 10, c.rate, c.channels), std::uint16_t(c.channels),
                              c.rate));
        LoudnessFigures f;
        const Result r = LoudnessMeter::MeasureFile(path, f);
        ASSERT_TRUE(r) << r.reason;
        EXPECT_NEAR(f.integratedLufs, c.lufs, 0.5);
        EXPECT_NEAR(f.truePeakDbtp, c.peak, 0.5);
        EXPECT_NEAR(f.seconds, 10, 0.01);
    }
}

TEST(LoudnessMeter, SilenceAndTooShortHaveNoLoudness) {
    TempDir dir;
    const std::string silence = dir.Path("silence.wav");
    WriteFile(silence, Wav16(std::vector<std::int16_t>(2 * 44100 * 3, 0)));
    LoudnessFigures f;
    ASSERT_TRUE(LoudnessMeter::MeasureFile(silence, f));
    EXPECT_FALSE(f.HasLoudness());
    EXPECT_EQ(f.truePeakDbtp, -INFINITY);
    EXPECT_NEAR(f.seconds, 3, 0.01);

    // Shorter than one gating block: a peak, but no loudness.
    const std::string shortTone = dir.Path("short.wav");
    WriteFile(shortTone, Wav16(Sine(-10, 1000, 0.2, 44100, 2)));
    ASSERT_TRUE(LoudnessMeter::MeasureFile(shortTone, f));
    EXPECT_FALSE(f.HasLoudness());
    EXPECT_NEAR(f.truePeakDbtp, -10, 0.5);
    EXPECT_EQ(LoudnessMeter::LevelGainDb(f), 0);

    // What cannot be opened fails with the opener's reason, and no figures.
    WriteFile(dir.Path("junk.mp3"), Bytes(4000, 0x42));
    EXPECT_FALSE(LoudnessMeter::MeasureFile(dir.Path("junk.mp3"), f));
    EXPECT_FALSE(f.HasLoudness());
}

// An MP3, and the same MP3 zipped, give the same figures; mono, played on both
// speakers, is as loud as the same in both channels; a cancel ends a measurement.
TEST(LoudnessMeter, ReadsMp3AndZippedSongsAndStopsWhenCancelled) {
    TempDir dir;
    ASSERT_EQ(std::system(("cd '" + dir.Dir().string() +
                           "' && sox -n -r 44100 -c 2 t.wav synth 4 sine 1000 vol -20dB 2>/dev/null"
                           " && lame --quiet -b 192 t.wav song.mp3 && zip -q -X song.zip song.mp3"
                           " && sox -n -r 44100 -c 1 mono.flac synth 4 sine 1000 vol -20dB")
                              .c_str()),
              0);
    LoudnessFigures mp3, zipped;
    ASSERT_TRUE(LoudnessMeter::MeasureFile(dir.Path("song.mp3"), mp3));
    ASSERT_TRUE(LoudnessMeter::MeasureFile(dir.Path("song.zip"), zipped));
    EXPECT_NEAR(mp3.integratedLufs, -20, 0.5);
    EXPECT_EQ(zipped.integratedLufs, mp3.integratedLufs);
    EXPECT_EQ(zipped.truePeakDbtp, mp3.truePeakDbtp);
    LoudnessFigures mono;
    const Result monoRead = LoudnessMeter::MeasureFile(dir.Path("mono.flac"), mono);
    ASSERT_TRUE(monoRead) << monoRead.reason;
    EXPECT_NEAR(mono.integratedLufs, -20, 0.5);

    int asked = 0;
    LoudnessFigures cancelled;
    const Result r =
        LoudnessMeter::MeasureFile(dir.Path("song.mp3"), cancelled, [&] { return ++asked > 3; });
    EXPECT_EQ(r.kind, ErrorKind::Interrupted);
    EXPECT_FALSE(cancelled.HasLoudness());
}

TEST(LoudnessMeter, LevelGainReachesTheTargetUnlessThePeakWouldPassTheCeiling) {
    struct Case {
        double lufs, peak, target, ceiling, gain;
    };
    for (const Case c : {
             Case{-23, -10, -18, -1, 5},             // quiet: raised to the target
             Case{-10, -1, -18, -1, -8},             // loud: lowered to the target
             Case{-18, -3, -18, -1, 0},              // at the target
             Case{-30, -4, -18, -1, 3},              // raised only until the peak is at -1
             Case{-12, 0.5, -18, -1, -6},            // lowered: the peak ends under anyway
             Case{-14, 2, -14, -1, -3},              // at the target, but over the ceiling
             Case{-23, -10, -23, -2, 0},             // another target and ceiling
             Case{-INFINITY, -INFINITY, -18, -1, 0}, // silence
             Case{NAN, -3, -18, -1, 0},              // no figure
         }) {
        SCOPED_TRACE(testing::Message() << c.lufs << " LUFS, " << c.peak << " dBTP");
        LoudnessFigures f;
        f.integratedLufs = c.lufs;
        f.truePeakDbtp = c.peak;
        EXPECT_DOUBLE_EQ(LoudnessMeter::LevelGainDb(f, c.target, c.ceiling), c.gain);
    }
    LoudnessFigures quiet;
    quiet.integratedLufs = -23;
    quiet.truePeakDbtp = -10;
    EXPECT_DOUBLE_EQ(LoudnessMeter::LevelGainDb(quiet), 5); // -18 LUFS, -1 dBTP by default
}

} // namespace
