// The tempo: exported and played tones keep their pitch and last 100/tempo of the song,
// live changes play on without a gap or a step, and the player's clock reads the song's
// own time while the sound is stretched (measured against the recording).
#include "app/core/PlayerMessages.h"
#include "engine/BassHistory.h"
#include "engine/PlayFileThread.h"
#include "engine/Player.h"
#include "engine/SoundExport.h"
#include "media/WavSource.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/PlaybackSupport.h"
#include "tests/support/RecordingMonitor.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ToneAnalysis.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace {

using Samples = std::vector<std::int16_t>;

double Rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(std::max<std::size_t>(to - from, 1)));
}

struct StretchCase {
    int tempo;
    int key;
    double expectHz;
    unsigned rate;
};

void PrintTo(const StretchCase& c, std::ostream* os) {
    *os << "tempo " << c.tempo << " key " << c.key << " at " << c.rate << " Hz";
}

// The stretched tone: 100/tempo of the song's frames within 0.3 %, at the pitch the
// key gives within 0.3 %, with little else beside it, in both channels.
void ExpectStretched(const Samples& out, std::size_t songFrames, const StretchCase& c) {
    const double expected = double(songFrames) * 100.0 / c.tempo;
    EXPECT_NEAR(double(out.size() / 2), expected, expected * 0.003);
    for (unsigned ch = 0; ch < 2; ++ch) {
        const auto x = Channel(out, 2, ch);
        const Spectrum s = SpectrumOf(x, x.size() / 4, x.size() / 2, c.rate);
        const double peak = PeakHz(s);
        EXPECT_NEAR(peak, c.expectHz, c.expectHz * 0.003) << "channel " << ch;
        EXPECT_LE(OthersBelowPeakDb(s, peak), -30.0) << "channel " << ch;
    }
}

class TempoExport : public ::testing::TestWithParam<StretchCase> {};

// Save and the exporter at a tempo, alone and with the key.
TEST_P(TempoExport, ToneExportedAtTheTempo) {
    const StretchCase c = GetParam();
    TempDir dir;
    const Samples song = Tone(440.0, 2.0, c.rate, 2);
    const std::string in = dir.Path("tone.wav");
    WriteFile(in, Wav16(song, 2, c.rate));
    WavSource source;
    ASSERT_TRUE(source.Open(in, WavSource::Geometry::Export));
    FilterParams params;
    params.key = c.key;
    params.tempo = c.tempo;
    RecordingMonitor monitor;
    BassHistory history;
    ASSERT_TRUE(ExportFile(source, in, dir.Path("out.wav"), params, history, monitor));
    const ParsedWav wav = ParseWav(ReadFileBytes(dir.Path("out.wav")));
    ASSERT_TRUE(wav.ok);
    ExpectStretched(Samples16(wav.data), song.size() / 2, c);
}

INSTANTIATE_TEST_SUITE_P(
    Tempos, TempoExport,
    ::testing::Values(StretchCase{80, 0, 440.0, 44100}, StretchCase{125, 0, 440.0, 44100},
                      StretchCase{50, 0, 440.0, 44100}, StretchCase{150, 0, 440.0, 48000},
                      StretchCase{80, 2, 493.88, 44100}, StretchCase{125, -3, 369.99, 44100},
                      StretchCase{80, 0, 440.0, 384000}));

struct TempoPlayback : EngineFixture {
    std::string WriteWav(const Samples& samples, unsigned rate = 44100) {
        const std::string path = dir.Path("song.wav");
        WriteFile(path, Wav16(samples, 2, rate));
        return path;
    }
    void WaitForTheEnd(std::size_t ends) {
        ASSERT_TRUE(WaitFor([&] { return Count(UM_PLAY_END) > ends; }, std::chrono::seconds(60)));
        ASSERT_TRUE(WaitFor([&] { return engine->BlocksReturned() == engine->BlocksWritten(); }));
    }
};

// Played from the start at a tempo: the recording is the stretched song, at its pitch.
TEST_F(TempoPlayback, PlayedAtATempoLastsItsLengthAtThePitch) {
    for (const StretchCase c : {StretchCase{80, 0, 440.0, 44100}, StretchCase{125, 0, 440.0, 44100},
                                StretchCase{80, 2, 493.88, 44100}}) {
        SCOPED_TRACE(c.tempo);
        ui.Clear();
        UseDevice("virtual,speed=0,record=" + NewRecording());
        const Samples song = Tone(440.0, 2.0, c.rate, 2);
        engine->SetKey(c.key);
        engine->SetTempo(c.tempo);
        ASSERT_TRUE(engine->OpenWav(WriteWav(song, c.rate)));
        engine->Play();
        WaitForTheEnd(0);
        ExpectStretched(Recorded(), song.size() / 2, c);
    }
}

// The tempo moved every half second of the song while it plays, through 100 and to both
// ends, with the key moved once: no gap, no step larger than the tone's own, the end
// once, and a length between the song's at the fastest and the slowest tempo.
TEST_F(TempoPlayback, TempoChangedEveryHalfSecondWhilePlaying) {
    UseDevice("virtual,speed=2,record=" + NewRecording());
    const unsigned rate = 44100;
    const double amp = 0.5;
    const Samples song = Tone(440.0, 6.0, rate, 2, amp);
    ASSERT_TRUE(engine->OpenWav(WriteWav(song)));
    const int tempos[] = {100, 80, 150, 100, 50, 125, 95, 145, 100, 55, 120};
    const std::size_t ends = Count(UM_PLAY_END);
    engine->Play();
    const auto half = std::int64_t(engine->GetBytesPerSecond() / 2);
    std::size_t next = 0;
    while (Count(UM_PLAY_END) == ends) {
        const std::int64_t pos = engine->GetPosition();
        if (next < std::size(tempos) && pos >= std::int64_t(next) * half) {
            engine->SetTempo(tempos[next]);
            if (next == 5)
                engine->SetKey(3);
            ++next;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    WaitForTheEnd(ends);
    EXPECT_GE(next, std::size(tempos) - 1) << "tempos left unchanged";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Count(UM_PLAY_END), ends + 1);

    const Samples played = Recorded();
    const std::size_t frames = song.size() / 2;
    EXPECT_GT(played.size() / 2, frames * 100 / 150);
    EXPECT_LT(played.size() / 2, frames * 2);
    // The key's highest pitch (3 up) bounds the steps of a clean tone.
    const double highest = 2 * M_PI * 440.0 * std::pow(2.0, 3 / 12.0) * amp / rate;
    for (unsigned ch = 0; ch < 2; ++ch) {
        const auto x = Channel(played, 2, ch);
        EXPECT_LT(LargestStep(x, 0, x.size()), 1.5 * highest) << "channel " << ch;
        for (std::size_t at = rate / 100; at + rate / 50 < x.size() - rate / 100; at += rate / 50)
            ASSERT_GT(Rms(x, at, at + rate / 50), 0.2 * amp) << "a gap at frame " << at;
    }
}

// ---------------------------------------------------------------- the player's clock

constexpr unsigned kRate = 44100;
// Bursts at uneven song times, so that no error can pass for another burst.
const double kBursts[] = {1.0, 2.2, 3.5, 4.9, 6.4};
constexpr double kSongSeconds = 7.5;

// Quiet noise throughout and loud 1 kHz bursts of 0.2 s.
Samples BurstSong() {
    Samples samples;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-600, 600);
    const auto total = std::size_t(kSongSeconds * kRate);
    for (std::size_t i = 0; i < total; ++i) {
        const double t = double(i) / kRate;
        double v = noise(rng);
        for (const double b : kBursts)
            if (t >= b && t < b + 0.2)
                v += 14000 * std::sin(2 * M_PI * 1000 * (t - b));
        samples.push_back(std::int16_t(v));
        samples.push_back(std::int16_t(v));
    }
    return samples;
}

// Frames of the recording where a burst begins: loud after a quiet stretch.
std::vector<double> Onsets(const Samples& stereo) {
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

struct PlayerClock : ::testing::Test {
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "karaphon-tempo-tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
    TempDir dir;
    BassHistory history;
};

// At 80 % from the start, then 125 % from the third burst on: whenever the player's
// position first reads a burst's song time, the recording is at that burst's sound,
// within 10 ms of the song (both read at one instant, so load does not enter; the
// stretcher's own delay at the change is 13 ms of it). So a line sung at 1:00 shows
// when the song is heard at 1:00, however much later the stretched sound reaches it.
TEST_F(PlayerClock, PositionFollowsTheSongsTimeAtATempo) {
    const std::string song = dir.Path("bursts.wav");
    WriteFile(song, Wav16(BurstSong()));
    const std::string recording = dir.Path("played.wav");
    ScopedAudio audio("virtual,speed=2,record=" + recording);
    Player player(history);
    player.SetFilterOn(false); // the song as it is, bursts and all
    player.SetTempo(80);
    ASSERT_TRUE(player.Open(song));
    ASSERT_TRUE(player.Play());

    struct Reading {
        double songMs;   // the player's position
        double recorded; // the recording's frame at that moment
        int tempo;
    };
    std::vector<Reading> firsts; // the first reading at or past each burst
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t next = 0;
    while (next < std::size(kBursts) && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const SoundOutput* device = player.Engine().Output();
        ASSERT_NE(device, nullptr);
        const std::int64_t now = PlayedFrames::NowNs();
        const double ms = double(player.PositionUs()) / 1000;
        const PlayedFrames::Snapshot s = device->Played().Read();
        const double recorded = double(s.earlier) + PlayedFrames::HeardAt(s, now, kRate);
        if (ms >= kBursts[next] * 1000) {
            firsts.push_back({ms, recorded, player.Tempo()});
            if (++next == 3)
                player.SetTempo(125);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(firsts.size(), std::size(kBursts)) << "the position did not reach every burst";
    // The last burst reaches the recording before the stop.
    while (player.State() == Transport::Playing &&
           player.Played().HeardMs(PlayedFrames::NowNs()) < (kBursts[next - 1] + 0.3) * 1000 &&
           std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    player.Stop();
    player.Close();

    const ParsedWav wav = ParseWav(ReadFileBytes(recording));
    ASSERT_TRUE(wav.ok);
    const std::vector<double> onsets = Onsets(Samples16(wav.data));
    ASSERT_GE(onsets.size(), std::size(kBursts));
    for (std::size_t k = 0; k < firsts.size(); ++k) {
        const Reading& r = firsts[k];
        // Where the reading puts the burst in the recording, the little the clock ran
        // past it taken back at the tempo heard.
        const double late = (r.songMs - kBursts[k] * 1000) / 1000 * kRate * 100 / r.tempo;
        const double predicted = r.recorded - late;
        double onset = onsets.front();
        for (const double o : onsets)
            if (std::abs(o - predicted) < std::abs(onset - predicted))
                onset = o;
        const double errorMs = (predicted - onset) * 1000 / kRate * r.tempo / 100;
        std::printf("burst %zu at tempo %d: the clock %+.1f ms of the song from the sound\n", k,
                    r.tempo, errorMs);
        EXPECT_LE(std::abs(errorMs), 10.0) << "burst " << k;
    }
    // And the sound itself came later than the song's time, by the tempo: the first
    // burst, at 80 %, is heard 1.25 s into the recording.
    EXPECT_NEAR(onsets[0] / kRate, kBursts[0] * 100 / 80, 0.05);
}

} // namespace
