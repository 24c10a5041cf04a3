#include "engine/StftCanceller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

using Frames = std::vector<std::int16_t>; // interleaved L, R

// A stereo signal of count frames: each tone has a frequency, an amplitude and the
// gains of its two channels.
struct Tone {
    double hz, amplitude, left, right;
};
Frames Tones(const std::vector<Tone>& tones, unsigned rate, unsigned count) {
    Frames s(2 * count);
    for (unsigned i = 0; i < count; ++i) {
        double l = 0, r = 0;
        for (const Tone& t : tones) {
            const double v = t.amplitude * std::sin(2 * kPi * t.hz * i / rate);
            l += v * t.left;
            r += v * t.right;
        }
        s[2 * i] = std::int16_t(std::lround(l));
        s[2 * i + 1] = std::int16_t(std::lround(r));
    }
    return s;
}

// Runs the whole signal through in calls of varying size (the engine's blocks vary).
Frames Stream(StftCanceller& sc, const StftCanceller::Params& p, const Frames& in) {
    Frames out(in.size());
    const unsigned sizes[] = {1000, 333, 1, 4096, 17};
    const unsigned total = unsigned(in.size() / 2);
    for (unsigned done = 0, k = 0; done < total; ++k) {
        const unsigned n = std::min(sizes[k % 5], total - done);
        sc.Process(p, in.data() + 2 * done, out.data() + 2 * done, n);
        done += n;
    }
    return out;
}

// RMS of one channel over frames [from, end).
double Rms(const Frames& s, int channel, unsigned from) {
    double sum = 0;
    const unsigned total = unsigned(s.size() / 2);
    for (unsigned i = from; i < total; ++i)
        sum += double(s[2 * i + channel]) * s[2 * i + channel];
    return std::sqrt(sum / (total - from));
}

// RMS of out − in delayed by delay frames, over frames [from, end) of out.
double ErrorRms(const Frames& out, const Frames& in, int channel, unsigned delay, unsigned from) {
    double sum = 0;
    const unsigned total = unsigned(out.size() / 2);
    for (unsigned i = from; i < total; ++i) {
        const double d = double(out[2 * i + channel]) - in[2 * (i - delay) + channel];
        sum += d * d;
    }
    return std::sqrt(sum / (total - from));
}

double Db(double ratio) {
    return 20 * std::log10(std::max(ratio, 1e-12));
}

TEST(StftCanceller, WindowAndMappings) {
    EXPECT_EQ(StftCanceller::WindowFor(44100), 2048u);
    EXPECT_EQ(StftCanceller::WindowFor(48000), 2048u);
    EXPECT_EQ(StftCanceller::WindowFor(22050), 1024u);
    EXPECT_EQ(StftCanceller::WindowFor(96000), 4096u);
    EXPECT_EQ(StftCanceller::WindowFor(8000), 512u);

    EXPECT_NEAR(StftCanceller::TargetFromPanWeights(50, 50), kPi / 4, 1e-6);
    EXPECT_NEAR(StftCanceller::TargetFromPanWeights(1, 1), kPi / 4, 1e-6);
    EXPECT_NEAR(StftCanceller::TargetFromPanWeights(100, 0), 0, 1e-6);
    EXPECT_NEAR(StftCanceller::TargetFromPanWeights(0, 100), kPi / 2, 1e-6);
    EXPECT_NEAR(StftCanceller::TargetFromPanWeights(0, 0), kPi / 4, 1e-6);

    // The classic average over 250 frames at 44.1 kHz halves the power near 78 Hz.
    EXPECT_NEAR(StftCanceller::CrossoverFromBass(1, 500, 44100), 78.1, 0.1);
    EXPECT_NEAR(StftCanceller::CrossoverFromBass(1, 100, 44100), 390.7, 0.1);
    EXPECT_EQ(StftCanceller::CrossoverFromBass(0, 500, 44100), 0.0f);
}

// With nothing removed the stage is a pure delay of one window, to within one step.
// The mask alone (a bin turned down by its angle to the target), with the bass cut at the
// crossover; the default is the prediction, with the bass kept as the average keeps it.
StftCanceller::Tuning MaskTuning(StftCanceller::Tuning::Form form) {
    StftCanceller::Tuning t;
    t.form = form;
    t.innerDegrees = 16;
    t.outerDegrees = 40;
    t.freqRadius = 1;
    t.timeSmoothing = 0.5f;
    t.crossoverFollowsAverage = false;
    return t;
}

TEST(StftCanceller, ReconstructsTheInputWhenNothingIsRemoved) {
    for (unsigned rate : {44100u, 22050u, 48000u})
        for (bool predicting : {false, true}) {
            SCOPED_TRACE(rate);
            SCOPED_TRACE(predicting);
            StftCanceller sc;
            ASSERT_TRUE(predicting ? sc.Open(rate)
                                   : sc.Open(rate, MaskTuning(StftCanceller::Tuning::Form::Scale)));
            const unsigned latency = sc.Latency();
            EXPECT_EQ(latency, sc.WindowLength());

            const unsigned total = 5 * latency + 123;
            Frames in(2 * total);
            std::mt19937 rng(rate);
            std::uniform_int_distribution<int> full(-32768, 32767);
            for (auto& s : in)
                s = std::int16_t(full(rng)); // full scale, opposite content in each channel
            StftCanceller::Params p;
            p.strength = 0.0f;
            p.crossoverHz = 78;
            const Frames out = Stream(sc, p, in);
            int worst = 0;
            for (unsigned i = 0; i < total; ++i)
                for (int c = 0; c < 2; ++c) {
                    const int want = i < latency ? 0 : in[2 * (i - latency) + c];
                    worst = std::max(worst, std::abs(out[2 * i + c] - want));
                }
            EXPECT_LE(worst, 1);
        }
}

struct Case {
    const char* name;
    std::vector<Tone> kept, removed;
    int leftWeight, rightWeight; // the pan slider's weights
    float crossoverHz;
};

// The output, once the mask has settled, is the kept tones delayed by the latency, each
// in its own place, with the removed ones 40 dB below the loudest input channel: for
// each form of the mask alone, and for the prediction.
TEST(StftCanceller, RemovesWhatSitsAtTheTargetAndKeepsTheRest) {
    const double a30 = std::atan2(30.0, 70.0);
    const Tone centred{440, 8000, 1, 1};
    const std::vector<Case> cases = {
        {"centred tone", {}, {centred}, 50, 50, 0},
        {"centred voice, hard-left guitar", {{1000, 8000, 1, 0}}, {centred}, 50, 50, 0},
        {"centred voice, hard-right guitar", {{700, 8000, 0, 1}}, {centred}, 50, 50, 0},
        // Five bins apart: the guitar's prediction shares its bins with the voice.
        {"hard-left guitar close to the voice", {{330, 8000, 1, 0}}, {centred}, 50, 50, 0},
        {"tone at the pan position",
         {{1000, 8000, 0, 1}},
         {{523, 12000, std::cos(a30), std::sin(a30)}},
         70,
         30,
         0},
        {"pan at hard left", {centred}, {{1000, 8000, 1, 0}}, 100, 0, 0},
        {"centred bass below the crossover", {{50, 12000, 1, 1}}, {centred}, 50, 50, 120},
    };
    using Form = StftCanceller::Tuning::Form;
    for (Form form : {Form::Scale, Form::Project, Form::Smaller, Form::Predict})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(int(form));
            StftCanceller::Tuning tuning = MaskTuning(form);
            if (form == Form::Predict) {
                tuning = StftCanceller::Tuning();
                tuning.crossoverFollowsAverage = false; // the cut is what is shown here
            }
            StftCanceller sc;
            ASSERT_TRUE(sc.Open(44100, tuning));
            const unsigned latency = sc.Latency();
            std::vector<Tone> all = c.kept;
            all.insert(all.end(), c.removed.begin(), c.removed.end());
            const Frames in = Tones(all, 44100, 44100);
            const Frames want = Tones(c.kept, 44100, 44100);
            StftCanceller::Params p;
            p.targetAngle = StftCanceller::TargetFromPanWeights(c.leftWeight, c.rightWeight);
            p.crossoverHz = c.crossoverHz;
            const Frames out = Stream(sc, p, in);

            const unsigned from = 4 * latency; // past the start and the mask's settling
            const double loud = std::max(Rms(in, 0, from), Rms(in, 1, from));
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LT(Db(ErrorRms(out, want, ch, latency, from) / loud), -40)
                    << "channel " << ch;
        }
}

// With crossoverFollowsAverage a centred tone below the crossover keeps what the classic
// method's moving average keeps of it (up to the spread of the window's bins, about
// ±1.5 bins of 21.5 Hz), less at each higher tone, and one past the average's first
// zero (176 Hz) goes.
// A room for a dry voice, as it reaches each channel decorrelated: sparse taps of an
// exponential tail (0.8 s), different in each channel, 3 dB below the dry voice.
std::vector<std::vector<double>> RoomOf(const std::vector<double>& dry, unsigned rate) {
    std::uint32_t seed = 12345;
    const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0; };
    std::vector<std::vector<double>> room(2, std::vector<double>(dry.size()));
    for (auto& r : room) {
        std::vector<std::pair<unsigned, double>> taps;
        double energy = 0;
        for (int k = 0; k < 300; ++k) {
            const double at = 0.02 + 0.78 * next();
            const double g = (next() < 0.5 ? -1 : 1) * std::exp(-6.9 * at / 0.8);
            taps.emplace_back(unsigned(at * rate), g);
            energy += g * g;
        }
        for (auto& [at, g] : taps) {
            g *= std::sqrt(0.5 / energy);
            for (std::size_t i = at; i < dry.size(); ++i)
                r[i] += g * dry[i - at];
        }
    }
    return room;
}

// Bursts of a voice with the given partials (Hz, amplitude), 0.25 s of every 0.7 s.
std::vector<double> VoiceBursts(const std::vector<std::pair<double, double>>& partials,
                                unsigned rate, unsigned count) {
    std::vector<double> dry(count);
    for (unsigned i = 0; i < count; ++i) {
        const double t = double(i) / rate, phase = std::fmod(t, 0.7);
        const double env = phase < 0.25 ? std::min({1.0, phase / 0.01, (0.25 - phase) / 0.01}) : 0;
        for (const auto& [hz, amplitude] : partials)
            dry[i] += env * amplitude * std::sin(2 * kPi * hz * t);
    }
    return dry;
}

TEST(StftCanceller, BassKeptAsTheMovingAverageKeepsIt) {
    using Form = StftCanceller::Tuning::Form;
    for (Form form : {Form::Scale, Form::Predict}) {
        SCOPED_TRACE(int(form));
        double last = 1.0;
        for (double hz : {40.0, 60.0, 100.0, 300.0}) {
            SCOPED_TRACE(hz);
            StftCanceller::Tuning tuning =
                form == Form::Predict ? StftCanceller::Tuning() : MaskTuning(form);
            tuning.crossoverFollowsAverage = true;
            StftCanceller sc;
            ASSERT_TRUE(sc.Open(44100, tuning));
            StftCanceller::Params p;
            p.crossoverHz = StftCanceller::CrossoverFromBass(1, 500, 44100); // average of 250
            const Frames in = Tones({{hz, 8000, 1, 1}}, 44100, 44100);
            const Frames out = Stream(sc, p, in);
            const double m = 250, x = kPi * hz / 44100;
            const double want = hz * m < 44100 ? std::sin(x * m) / (m * std::sin(x)) : 0.0;
            const unsigned from = 4 * sc.Latency();
            for (int ch = 0; ch < 2; ++ch) {
                const double kept = Rms(out, ch, from) / Rms(in, ch, from);
                if (want == 0.0)
                    EXPECT_LT(Db(kept), -40) << "channel " << ch;
                else
                    EXPECT_NEAR(kept, want, 0.2) << "channel " << ch;
                EXPECT_LT(kept, last) << "channel " << ch;
                if (ch == 1)
                    last = kept;
            }
        }
    }
}

TEST(StftCanceller, ResetForgetsTheHistory) {
    StftCanceller sc;
    ASSERT_TRUE(sc.Open(44100));
    StftCanceller::Params p;
    p.strength = 0.0f;
    const Frames loud = Tones({{300, 20000, 1, -1}}, 44100, 3000);
    Stream(sc, p, loud);
    sc.Reset();
    const Frames silence(2 * 3 * sc.Latency(), 0);
    const Frames out = Stream(sc, p, silence);
    EXPECT_EQ(out, silence);
}

} // namespace

// A centred voice of bursts whose room reaches the channels decorrelated (sparse taps
// of an exponential tail, different in each channel) over a hard-left guitar: the
// room's fit takes out more of the voice than the prediction and the mask alone, and
// leaves the guitar at its level. A voice without a room still goes.
TEST(StftCanceller, TakesTheVoicesRoomOutWithIt) {
    constexpr unsigned kRate = 44100, kCount = 8 * kRate;
    const std::vector<double> dry =
        VoiceBursts({{440, 5000}, {660, 3000}, {880, 2000}}, kRate, kCount);
    const std::vector<std::vector<double>> room = RoomOf(dry, kRate);
    const Frames guitar = Tones({{1250, 3000, 1, 0}}, kRate, kCount);
    const auto song = [&](bool withRoom) {
        Frames s(guitar);
        for (unsigned i = 0; i < kCount; ++i)
            for (int c = 0; c < 2; ++c)
                s[2 * i + c] = std::int16_t(
                    std::lround(s[2 * i + c] + dry[i] * M_SQRT1_2 + (withRoom ? room[c][i] : 0.0)));
        return s;
    };
    const auto run = [&](const Frames& in, bool fit) {
        StftCanceller::Tuning t;
        t.room = fit;
        StftCanceller sc;
        EXPECT_TRUE(sc.Open(kRate, t));
        return Stream(sc, StftCanceller::Params(), in);
    };
    // What is left beside the guitar, and the guitar's own level (its 1250 Hz part).
    const unsigned latency = StftCanceller::WindowFor(kRate), from = 3 * kRate;
    const auto left = [&](const Frames& out) {
        return Db(std::hypot(ErrorRms(out, guitar, 0, latency, from),
                             ErrorRms(out, guitar, 1, latency, from)));
    };
    const auto guitarLevel = [&](const Frames& out) {
        double re = 0, im = 0;
        for (unsigned i = from; i < kCount; ++i) {
            const double w = 2 * kPi * 1250 * double(i - latency) / kRate;
            re += out[2 * i] * std::cos(w);
            im += out[2 * i] * std::sin(w);
        }
        return Db(std::hypot(re, im));
    };
    const Frames wet = song(true), plain = song(false);
    const Frames wetFit = run(wet, true), wetBare = run(wet, false);
    EXPECT_LT(left(wetFit), left(wetBare) - 3);
    EXPECT_NEAR(guitarLevel(wetFit), guitarLevel(wetBare), 0.5);
    // The dry voice goes as well as without the fit: to 40 dB below its level.
    double voice = 0;
    for (unsigned i = from; i < kCount; ++i)
        voice += dry[i] * dry[i];
    const double voiceDb = Db(std::sqrt(voice / (kCount - from)));
    EXPECT_LT(left(run(plain, false)), voiceDb - 40);
    EXPECT_LT(left(run(plain, true)), voiceDb - 40);
}

// Below the crossover the bass comes back as it came in, but the room's gain reaches
// its part across the voice: a centred voice's room there is cut too (the side signal,
// L − R, holds only the room), while a centred bass keeps its level.
TEST(StftCanceller, TheRoomsGainReachesTheBassPartAcrossTheVoice) {
    constexpr unsigned kRate = 44100, kCount = 8 * kRate;
    const std::vector<double> dry = VoiceBursts({{110, 6000}, {165, 4000}}, kRate, kCount);
    const std::vector<std::vector<double>> room = RoomOf(dry, kRate);
    const Frames bass = Tones({{55, 4000, 1, 1}}, kRate, kCount);
    Frames song(bass);
    for (unsigned i = 0; i < kCount; ++i)
        for (int c = 0; c < 2; ++c)
            song[2 * i + c] = std::int16_t(std::lround(song[2 * i + c] + dry[i] + room[c][i]));
    const auto run = [&](bool fit) {
        StftCanceller::Tuning t;
        t.room = fit;
        StftCanceller sc;
        EXPECT_TRUE(sc.Open(kRate, t));
        StftCanceller::Params p;
        p.crossoverHz = StftCanceller::CrossoverFromBass(1, 500, kRate);
        return Stream(sc, p, song);
    };
    const unsigned latency = StftCanceller::WindowFor(kRate), from = 3 * kRate;
    const auto side = [&](const Frames& out) {
        double sum = 0;
        for (unsigned i = from; i < kCount; ++i) {
            const double d = double(out[2 * i]) - out[2 * i + 1];
            sum += d * d;
        }
        return Db(std::sqrt(sum));
    };
    const auto bassLevel = [&](const Frames& out) {
        double re = 0, im = 0;
        for (unsigned i = from; i < kCount; ++i) {
            const double w = 2 * kPi * 55 * double(i - latency) / kRate;
            re += (out[2 * i] + out[2 * i + 1]) * std::cos(w);
            im += (out[2 * i] + out[2 * i + 1]) * std::sin(w);
        }
        return Db(std::hypot(re, im));
    };
    const Frames fit = run(true), bare = run(false);
    EXPECT_LT(side(fit), side(bare) - 5);
    EXPECT_NEAR(bassLevel(fit), bassLevel(bare), 0.5);
}
