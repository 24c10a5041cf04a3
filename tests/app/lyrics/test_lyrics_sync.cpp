// The words against the sound, measured: a song of tone bursts at known times and an
// LRC file with the same times, played in real time through the virtual device
// (which records what it played) as WAV, CBR MP3 and VBR MP3, with a pause and a
// seek on the way. Every time the lyrics window's line changes, the played clock
// it read is compared with the song time of the sound being heard at that moment:
// the device's count of frames played gives the place in the recording, and the
// burst found there in the recording gives the song time. So what is measured is
// the clock against the sound, whatever the load does to when the window's frames
// come.
#include "app/lyrics/EngineLyricsClock.h"
#include "app/lyrics/LyricsLineView.h"
#include "app/lyrics/LyricsWnd.h"
#include "engine/BassHistory.h"
#include "engine/PlayFileThread.h"
#include "media/LrcReader.h"
#include "tests/support/PlaybackSupport.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr unsigned kRate = 44100;
constexpr double kSongSeconds = 14;
// Burst times, at uneven spaces so that no error can pass for another burst.
const double kBursts[] = {1.0, 2.2, 3.5, 4.9, 6.4, 8.0, 9.7, 11.5, 13.0};
constexpr double kBurstSeconds = 0.2;
constexpr double kGoalMs = 50;

// Quiet noise throughout (so a VBR encoder keeps a steady rate) and loud 1 kHz bursts.
Bytes MakeSong() {
    std::vector<std::int16_t> samples;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-600, 600);
    const auto total = std::size_t(kSongSeconds * kRate);
    for (std::size_t i = 0; i < total; ++i) {
        const double t = double(i) / kRate;
        double v = noise(rng);
        for (const double b : kBursts) {
            if (t >= b && t < b + kBurstSeconds)
                v += 14000 * std::sin(2 * M_PI * 1000 * (t - b));
        }
        samples.push_back(std::int16_t(v));
        samples.push_back(std::int16_t(v));
    }
    return Wav16(samples);
}

std::string MakeLrc() {
    std::string lrc = "[ti:Bursts]\n";
    for (std::size_t k = 0; k < std::size(kBursts); ++k) {
        char line[64];
        const int cs = int(std::lround(kBursts[k] * 100));
        std::snprintf(line, sizeof line, "[%02d:%02d.%02d]burst %zu\n", cs / 6000, cs / 100 % 60,
                      cs % 100, k);
        lrc += line;
    }
    return lrc;
}

// Frames of the recording where a burst begins: loud after a quiet stretch.
std::vector<double> Onsets(const std::vector<std::int16_t>& stereo) {
    std::vector<double> onsets;
    std::size_t quiet = 0;
    for (std::size_t f = 0; f < stereo.size() / 2; ++f) {
        if (std::abs(int(stereo[2 * f])) > 6000) {
            if (quiet > kRate / 4)
                onsets.push_back(double(f));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

// The window's clock, noting with every reading where the device's recording was
// at that moment.
class ProbeClock : public LyricsClock {
public:
    explicit ProbeClock(const PlayFileThread& engine) : m_engine(engine) {}
    double PlayedMs() const override {
        const std::int64_t now = PlayedFrames::NowNs();
        lastMs = m_engine.Played().HeardMs(now);
        if (const SoundOutput* device = m_engine.Output()) {
            const PlayedFrames::Snapshot s = device->Played().Read();
            lastRecorded = double(s.earlier) + PlayedFrames::HeardAt(s, now, kRate);
        }
        return lastMs;
    }
    mutable double lastMs = 0;
    mutable double lastRecorded = 0;

private:
    const PlayFileThread& m_engine;
};

struct Change {
    int line;
    double clockMs;
    double recorded;
    const char* phase;
};

struct Figures {
    double worstMs = 0;
    double meanAbsMs = 0;
    int changes = 0;
};

struct SyncCase {
    const char* kind;
    int tempo; // percent: the recording runs 100/tempo as long as the song
};

class LyricsSync : public ::testing::TestWithParam<SyncCase> {
protected:
    TempDir dir;

    std::string Song(const std::string& kind) {
        const std::string wav = dir.Path("song.wav");
        WriteFile(wav, MakeSong());
        if (kind == "wav")
            return wav;
        const std::string mp3 = dir.Path("song.mp3");
        const std::string args = kind == "cbr" ? "-b 128" : "-V 4";
        const std::string cmd = "lame --quiet " + args + " '" + wav + "' '" + mp3 + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return mp3;
    }
};

TEST_P(LyricsSync, LineChangesFollowTheSoundThroughAPauseAndASeek) {
    const std::string kind = GetParam().kind;
    const int tempo = GetParam().tempo;
    const std::string song = Song(kind);
    const std::string recording = dir.Path("played.wav");
    BassHistory history;
    ScopedAudio audio("virtual,speed=1,record=" + recording);
    PlayFileThread engine(history);
    engine.SetCancelOn(false); // the song as it is, bursts and all
    engine.SetVolumeOn(false);
    engine.SetTempo(tempo);
    const Result opened = kind == "wav" ? engine.OpenWav(song) : engine.OpenMp3(song);
    ASSERT_TRUE(opened) << opened.reason;

    ProbeClock clock(engine);
    LyricsWnd wnd(nullptr);
    wnd.SetClock(&clock);
    wnd.SetLyrics(LrcReader::Parse(MakeLrc()));
    wnd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    auto* view = dynamic_cast<LyricsLineView*>(wnd.View());
    ASSERT_NE(view, nullptr);

    std::vector<Change> changes;
    int shown = view->CurrentLine();
    const char* phase = "from the start";
    // Runs the window's frames until line is shown, noting every change.
    auto until = [&](int line) {
        return QTest::qWaitFor(
            [&] {
                if (view->CurrentLine() != shown) {
                    shown = view->CurrentLine();
                    changes.push_back({shown, clock.lastMs, clock.lastRecorded, phase});
                }
                return shown == line;
            },
            30000);
    };

    // Waits, running the window, until the sound heard is past the song's second s.
    auto heardPast = [&](double s) {
        return QTest::qWaitFor(
            [&] { return engine.Played().HeardMs(PlayedFrames::NowNs()) >= s * 1000; }, 30000);
    };

    engine.Play();
    ASSERT_TRUE(until(2));
    engine.TogglePause();
    QTest::qWait(600);
    const int held = view->CurrentLine();
    engine.TogglePause();
    EXPECT_EQ(held, 2);
    phase = "after a pause";
    ASSERT_TRUE(until(3));
    // The burst reaches the recording before a reset drops the queue.
    ASSERT_TRUE(heardPast(kBursts[3] + 0.4));
    // A seek while playing as the window makes it: hold, move, play on, near 6.0 s.
    engine.Reset();
    engine.Seek(std::int64_t(double(engine.GetLength()) * 6.0 / kSongSeconds));
    engine.Play();
    phase = "after a seek";
    ASSERT_TRUE(until(6));
    ASSERT_TRUE(heardPast(kBursts[6] + 0.5)); // the burst being heard reaches the recording
    engine.CloseIfOpen();                     // finishes the recording

    const ParsedWav played = ParseWav(ReadFileBytes(recording));
    ASSERT_TRUE(played.ok);
    const std::vector<double> onsets = Onsets(Samples16(played.data));
    ASSERT_GE(onsets.size(), 6u);
    if (std::getenv("LYRICS_SYNC_DEBUG")) {
        for (const double o : onsets)
            std::printf("onset %.4f s\n", o / kRate);
        for (const Change& c : changes)
            std::printf("change %d clock %.1f recorded %.4f s\n", c.line, c.clockMs,
                        c.recorded / kRate);
    }

    Figures figures;
    for (const Change& c : changes) {
        if (c.line < 0)
            continue;
        const double songMs = kBursts[c.line] * 1000;
        // Where the clock puts the burst in the recording, and the burst nearest it.
        const double predicted = c.recorded - (c.clockMs - songMs) * kRate / 1000 * 100 / tempo;
        double onset = onsets.front();
        for (const double o : onsets)
            if (std::abs(o - predicted) < std::abs(onset - predicted))
                onset = o;
        const double errorMs = (predicted - onset) * 1000 / kRate * tempo / 100;
        std::printf("%s line %d (%s): clock %+.1f ms from the sound\n", kind.c_str(), c.line,
                    c.phase, errorMs);
        EXPECT_LE(std::abs(errorMs), kGoalMs) << "line " << c.line << " " << c.phase;
        figures.worstMs = std::max(figures.worstMs, std::abs(errorMs));
        figures.meanAbsMs += std::abs(errorMs);
        ++figures.changes;
    }
    ASSERT_GE(figures.changes, 6);
    std::printf("%s: %d line changes, worst %.1f ms, mean %.1f ms\n", kind.c_str(), figures.changes,
                figures.worstMs, figures.meanAbsMs / figures.changes);
}

// At the song's own tempo in every format, and slowed down and sped up (the clock in
// the song's time, the error measured in it).
INSTANTIATE_TEST_SUITE_P(Formats, LyricsSync,
                         ::testing::Values(SyncCase{"wav", 100}, SyncCase{"cbr", 100},
                                           SyncCase{"vbr", 100}, SyncCase{"wav", 80},
                                           SyncCase{"vbr", 125}),
                         [](const auto& info) {
                             const SyncCase& c = info.param;
                             return std::string(c.kind) +
                                    (c.tempo == 100 ? "" : "_tempo" + std::to_string(c.tempo));
                         });

} // namespace
