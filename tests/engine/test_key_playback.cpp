// The key change in the player's engine and in the export: what the virtual device
// records while the key moves, seeks, stops and new songs while shifted, and exported
// tones. With the key at 0 the existing recording and export tests hold unchanged.
#include "app/core/PlayerMessages.h"
#include "app/core/WindowNotifications.h"
#include "engine/BassHistory.h"
#include "engine/PlayFileThread.h"
#include "engine/SoundExport.h"
#include "media/WavSource.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/PlaybackSupport.h"
#include "tests/support/RecordingMonitor.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace {

using Samples = std::vector<std::int16_t>;

double Rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(std::max<std::size_t>(to - from, 1)));
}

struct KeyPlayback : EngineFixture {
    std::string WriteWav(const Samples& samples, const std::string& name = "song.wav",
                         unsigned rate = 44100) {
        const std::string path = dir.Path(name);
        WriteFile(path, Wav16(samples, 2, rate));
        return path;
    }
    void WaitForTheEnd(std::size_t ends) {
        ASSERT_TRUE(WaitFor([&] { return Count(UM_PLAY_END) > ends; }, std::chrono::seconds(60)));
        ASSERT_TRUE(WaitFor([&] { return engine->BlocksReturned() == engine->BlocksWritten(); }));
    }
};

// The key moved from the window's thread every half second of the song while it plays,
// through 0 and to both ends: the recording is as long as the song (no gap, no block
// twice, the end flushed), never steps further than the tone does at its highest key,
// never drops out, and the window's position only moves forward within the song. The
// changes follow the song's position, one key at a time, so a test thread that a busy
// machine wakes late makes them later in the song but skips none.
TEST_F(KeyPlayback, KeyChangedEveryHalfSecondWhilePlaying) {
    UseDevice("virtual,speed=2,record=" + NewRecording());
    const unsigned rate = 44100;
    const double amp = 0.5;
    const Samples song = Tone(440.0, 6.0, rate, 2, amp);
    ASSERT_TRUE(engine->OpenWav(WriteWav(song)));
    const std::int64_t length = engine->GetLength();
    const int keys[] = {0, 2, -3, 0, 12, -12, 5, 0, -1, 7, 3, -5};

    std::atomic<bool> ok{true};
    int changesWhileShifting = 0;
    const std::size_t ends = Count(UM_PLAY_END);
    engine->Play();
    std::int64_t last = 0;
    std::size_t next = 0;
    const auto quarter = std::int64_t(engine->GetBytesPerSecond() / 4);
    std::int64_t changedAt = -quarter;
    // The end resets the position to 0 a moment before it is announced: a 0 after
    // the song has played is that reset, after which nothing else may be read.
    bool reset = false;
    while (Count(UM_PLAY_END) == ends) {
        const std::int64_t pos = engine->GetPosition();
        if (reset ? pos != 0 : (pos < last && pos != 0) || pos > length)
            ok = false;
        if (pos == 0 && last > 0)
            reset = true;
        last = pos;
        const std::size_t half = std::size_t(pos / (engine->GetBytesPerSecond() / 2));
        // A late one is made at least a quarter second of the song after the last.
        if (half >= next && next < std::size(keys) && pos >= changedAt + quarter) {
            changesWhileShifting += engine->IsShifting() ? 1 : 0;
            engine->SetKey(keys[next]);
            changedAt = pos;
            ++next;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    WaitForTheEnd(ends);
    EXPECT_TRUE(ok) << "the position went back or past the song";
    EXPECT_EQ(next, std::size(keys)) << "keys left unchanged";
    EXPECT_GE(changesWhileShifting, 3);

    const Samples played = Recorded();
    ASSERT_EQ(played.size(), song.size());
    const double highest = 2 * M_PI * 880.0 * amp / rate;
    for (unsigned ch = 0; ch < 2; ++ch) {
        const auto x = Channel(played, 2, ch);
        EXPECT_LT(LargestStep(x, 0, x.size()), 1.5 * highest) << "channel " << ch;
        for (std::size_t at = rate / 100; at + rate / 50 < x.size() - rate / 100; at += rate / 50)
            ASSERT_GT(Rms(x, at, at + rate / 50), 0.2 * amp) << "a gap at frame " << at;
    }
}

// A song played shifted from its start: the recording keeps the song's timing (the
// tone starts where it starts in the file) and length, at the new key.
// At every rate a song may have, beyond the stretcher's own highest too.
TEST_F(KeyPlayback, ShiftedFromTheStartKeepsTheSongsTiming) {
    for (const unsigned rate : {44100u, 384000u}) {
        SCOPED_TRACE(rate);
        ui.Clear();
        UseDevice("virtual,speed=0,record=" + NewRecording());
        Samples song(rate / 2 * 2, 0); // half a second of silence, then the tone
        const Samples tone = Tone(440.0, 2.0, rate, 2);
        song.insert(song.end(), tone.begin(), tone.end());
        engine->SetKey(2);
        ASSERT_TRUE(engine->OpenWav(WriteWav(song, "song.wav", rate)));
        engine->Play();
        WaitForTheEnd(0);
        const Samples played = Recorded();
        ASSERT_EQ(played.size(), song.size());
        const auto x = Channel(played, 2, 0);
        const std::size_t onset = rate / 2, ms20 = rate / 50;
        EXPECT_LT(Rms(x, 0, onset - ms20), 1e-3);
        EXPECT_GT(Rms(x, onset + ms20, onset + 2 * ms20), 0.25);
        EXPECT_NEAR(PeakHz(SpectrumOf(x, onset + rate / 2, rate, rate)), 493.88, 493.88 * 0.003);
    }
}

// Songs shorter than the shifter's lag, a block long, or ending on a block's edge play
// whole: what the shifter holds back comes out before the end, and the end comes once.
TEST_F(KeyPlayback, ShortSongsPlayWholeWhenShifted) {
    for (const std::size_t frames :
         {std::size_t(300), std::size_t(256), std::size_t(256 * 20), std::size_t(44100 / 5 + 3)}) {
        SCOPED_TRACE(frames);
        ui.Clear();
        UseDevice("virtual,speed=0,record=" + NewRecording());
        const Samples song = TestSignal(frames);
        engine->SetKey(-7);
        ASSERT_TRUE(engine->OpenWav(WriteWav(song)));
        engine->Play();
        WaitForTheEnd(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Count(UM_PLAY_END), 1u);
        EXPECT_EQ(Recorded().size(), song.size());
    }
}

// After a seek the shifted sound starts clean: the part of the song sought to is
// silent, and so is everything played from there.
TEST_F(KeyPlayback, SeekWhileShiftedLeavesNothingOfTheOldPlace) {
    UseDevice("virtual,speed=1,record=" + NewRecording());
    const unsigned rate = 44100;
    Samples song = Tone(1000.0, 3.0, rate, 2, 0.9);
    song.resize(song.size() * 2, 0); // three seconds of tone, three of silence
    engine->SetKey(3);
    ASSERT_TRUE(engine->OpenWav(WriteWav(song)));
    engine->Play();
    ASSERT_TRUE(WaitFor([&] { return Count(UM_POSITION) > 60; }));
    // As the window seeks while playing: pause, seek, reset, prime, restart.
    const std::int64_t target = std::int64_t(song.size()); // bytes: half of the song
    engine->PauseDevice();
    engine->Seek(target);
    engine->Reset();
    engine->Prime();
    const std::size_t ends = Count(UM_PLAY_END);
    engine->Restart();
    WaitForTheEnd(ends);
    const Samples played = Recorded();
    const std::size_t after = song.size() / 2; // samples from the seek to the end
    ASSERT_GT(played.size(), after);
    EXPECT_TRUE(std::all_of(played.end() - std::ptrdiff_t(after), played.end(),
                            [](std::int16_t s) { return s == 0; }));
    EXPECT_NE(played[played.size() - after - 2], 0); // the tone was cut where the seek came
}

// Stopped while shifted, another song opened and played: nothing of the first is heard.
TEST_F(KeyPlayback, ANewSongAfterAShiftedOneStartsClean) {
    UseDevice("virtual,speed=1,record=" + NewRecording());
    engine->SetKey(-4);
    ASSERT_TRUE(engine->OpenWav(WriteWav(Tone(1000.0, 3.0, 44100, 2, 0.9), "first.wav")));
    engine->Play();
    ASSERT_TRUE(WaitFor([&] { return Count(UM_POSITION) > 60; }));
    engine->Stop();
    UseDevice("virtual,speed=0,record=" + NewRecording());
    engine->SetKey(-4);
    const Samples silence(44100 * 2, 0);
    ASSERT_TRUE(engine->OpenWav(WriteWav(silence, "second.wav")));
    const std::size_t ends = Count(UM_PLAY_END);
    engine->Play();
    WaitForTheEnd(ends);
    const Samples played = Recorded();
    EXPECT_EQ(played.size(), silence.size());
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](std::int16_t s) { return s == 0; }));
}

// Stop and play again while shifted starts at the first frame, whole and clean.
TEST_F(KeyPlayback, StopThenPlayWhileShiftedPlaysTheWholeSongAgain) {
    const Samples song = Tone(330.0, 1.0, 44100, 2);
    engine->SetKey(5);
    ASSERT_TRUE(engine->OpenWav(WriteWav(song)));
    engine->Prime();
    engine->Stop();
    for (int i = 0; i < 2; ++i) {
        const std::size_t ends = Count(UM_PLAY_END);
        engine->Play();
        WaitForTheEnd(ends);
    }
    const Samples played = Recorded();
    ASSERT_EQ(played.size(), 2 * song.size());
    // Both plays alike: the second starts with no tail of the first.
    EXPECT_TRUE(std::equal(played.begin(), played.begin() + std::ptrdiff_t(song.size()),
                           played.begin() + std::ptrdiff_t(song.size())));
}

struct ExportCase {
    int key;
    double expectHz;
    unsigned rate;
};

// Names the case in the test's name and in failures.
void PrintTo(const ExportCase& c, std::ostream* os) {
    *os << "key " << c.key;
}

class KeyExport : public ::testing::TestWithParam<ExportCase> {};

// Save and the exporter: a 440 Hz tone exported at the key comes out at the new pitch,
// clean, as long as the song to the frame.
TEST_P(KeyExport, ToneExportedAtTheKey) {
    const ExportCase c = GetParam();
    TempDir dir;
    const unsigned rate = c.rate;
    const Samples song = Tone(440.0, 2.0, rate, 2);
    const std::string in = dir.Path("tone.wav");
    WriteFile(in, Wav16(song, 2, rate));
    WavSource source;
    ASSERT_TRUE(source.Open(in, WavSource::Geometry::Export));
    FilterParams params;
    params.key = c.key;
    RecordingMonitor monitor;
    BassHistory history;
    ASSERT_TRUE(ExportFile(source, in, dir.Path("out.wav"), params, history, monitor));
    const ParsedWav wav = ParseWav(ReadFileBytes(dir.Path("out.wav")));
    ASSERT_TRUE(wav.ok);
    const Samples out = Samples16(wav.data);
    ASSERT_EQ(out.size(), song.size());
    for (unsigned ch = 0; ch < 2; ++ch) {
        const Spectrum s = SpectrumOf(Channel(out, 2, ch), rate / 2, rate, rate);
        const double peak = PeakHz(s);
        EXPECT_NEAR(peak, c.expectHz, c.expectHz * 0.003);
        EXPECT_LE(OthersBelowPeakDb(s, peak), -40.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyExport,
                         ::testing::Values(ExportCase{2, 493.88, 44100},
                                           ExportCase{-3, 369.99, 44100},
                                           ExportCase{7, 659.26, 384000},
                                           ExportCase{-1, 415.30, 192001}));

} // namespace
