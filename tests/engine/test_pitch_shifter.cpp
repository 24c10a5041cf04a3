// The key change on its own: pitch of shifted tones, length and timing of the output,
// live changes, resets, flushing, and what formats it takes.
#include "engine/PitchShifter.h"
#include "tests/support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Samples = std::vector<std::int16_t>;

// Runs in through the shifter in blocks of block frames and flushes it; returns all
// that came out.
Samples ShiftAll(PitchShifter& shifter, const Samples& in, std::size_t block) {
    const unsigned ch = shifter.Channels();
    Samples out;
    Samples buf(block * ch);
    for (std::size_t at = 0; at < in.size() / ch; at += block) {
        const std::size_t n = std::min(block, in.size() / ch - at);
        const std::size_t got = shifter.Process(in.data() + at * ch, buf.data(), n);
        out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(got * ch));
    }
    for (std::size_t got; (got = shifter.Flush(buf.data(), block)) > 0;)
        out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(got * ch));
    return out;
}

// Fixed timing: in through the shifter, block by block, into a buffer as long as in.
Samples ShiftBlocks(PitchShifter& shifter, const Samples& in, std::size_t block) {
    const unsigned ch = shifter.Channels();
    Samples out(in.size());
    for (std::size_t at = 0; at < in.size() / ch; at += block) {
        const std::size_t n = std::min(block, in.size() / ch - at);
        shifter.Process(in.data() + at * ch, out.data() + at * ch, n);
    }
    return out;
}

double Rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(std::max<std::size_t>(to - from, 1)));
}

struct ToneCase {
    int semitones;
    double expectHz;
    unsigned rate;
    unsigned channels;
    std::size_t block;
};

// Names the case in the test's name and in failures.
void PrintTo(const ToneCase& c, std::ostream* os) {
    *os << "key " << c.semitones << " at " << c.rate << " Hz " << c.channels << " ch block "
        << c.block;
}

class ShiftedTone : public ::testing::TestWithParam<ToneCase> {};

// A 440 Hz tone comes out at the new key, clean, as long as it went in and in time.
TEST_P(ShiftedTone, PeaksAtTheNewKeyWithTheInputsLengthAndTiming) {
    const ToneCase c = GetParam();
    // Silence, then the tone: where the tone starts in the output tells the timing.
    const std::size_t lead = c.rate / 4;
    Samples in(lead * c.channels, 0);
    const Samples tone = Tone(440.0, 2.5, c.rate, c.channels);
    in.insert(in.end(), tone.begin(), tone.end());
    in.resize(in.size() + 37 * c.channels, 0); // a length that is no multiple of the block

    PitchShifter shifter;
    ASSERT_TRUE(
        shifter.Open(c.rate, c.channels, c.block, c.semitones, PitchShifter::Timing::Aligned));
    const Samples out = ShiftAll(shifter, in, c.block);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(shifter.Underruns(), 0u);
    EXPECT_EQ(shifter.Overruns(), 0u);

    for (unsigned ch = 0; ch < c.channels; ++ch) {
        const auto x = Channel(out, c.channels, ch);
        const Spectrum s = SpectrumOf(x, lead + c.rate / 2, c.rate, c.rate);
        const double peak = PeakHz(s);
        EXPECT_NEAR(peak, c.expectHz, c.expectHz * 0.003) << "channel " << ch;
        EXPECT_LE(OthersBelowPeakDb(s, peak), -40.0) << "channel " << ch;
        // Nothing before the tone; the tone's level soon after it began: within 20 ms,
        // or at low rates the stretcher's window (about 1100 frames).
        const std::size_t ms20 = std::max<std::size_t>(c.rate / 50, 1200);
        EXPECT_LT(Rms(x, 0, lead - ms20), 1e-3);
        EXPECT_GT(Rms(x, lead + ms20, lead + 2 * ms20), 0.25);
        // The end is there too: the flush gives the tone's last frames.
        const std::size_t end = lead + tone.size() / c.channels;
        EXPECT_GT(Rms(x, end - 2 * ms20, end - ms20), 0.25);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ShiftedTone,
    ::testing::Values(ToneCase{2, 493.88, 44100, 2, 1152}, ToneCase{-3, 369.99, 44100, 2, 256},
                      ToneCase{2, 493.88, 22050, 1, 1152}, ToneCase{-3, 369.99, 48000, 1, 4608},
                      ToneCase{12, 880.0, 44100, 2, 1152}, ToneCase{-12, 220.0, 8000, 2, 500},
                      // Above the stretcher's highest rate: every rate a source may have.
                      ToneCase{7, 659.26, 192001, 2, 1024}, ToneCase{-5, 329.63, 352800, 1, 4095},
                      ToneCase{1, 466.16, 384000, 2, 38400}));

// Fixed timing gives every block back whole; the output is the aligned output, late by
// exactly the lag, and the flush makes up the lag at the end.
TEST(PitchShifter, FixedTimingIsTheAlignedOutputLateByTheLag) {
    const Samples in = Tone(440.0, 1.5, 44100, 2);
    PitchShifter aligned, fixed;
    ASSERT_TRUE(aligned.Open(44100, 2, 1024, 2, PitchShifter::Timing::Aligned));
    ASSERT_TRUE(fixed.Open(44100, 2, 1024, 2, PitchShifter::Timing::Fixed));
    ASSERT_GT(fixed.Lag(), 0u);
    const Samples a = ShiftAll(aligned, in, 1024);

    Samples f;
    Samples buf(1024 * 2);
    for (std::size_t at = 0; at < in.size() / 2; at += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, in.size() / 2 - at);
        ASSERT_EQ(fixed.Process(in.data() + at * 2, buf.data(), n), n);
        f.insert(f.end(), buf.begin(), buf.begin() + std::ptrdiff_t(n * 2));
    }
    for (std::size_t got; (got = fixed.Flush(buf.data(), 1024)) > 0;)
        f.insert(f.end(), buf.begin(), buf.begin() + std::ptrdiff_t(got * 2));

    ASSERT_EQ(f.size(), in.size() + fixed.Lag() * 2);
    EXPECT_TRUE(std::all_of(f.begin(), f.begin() + std::ptrdiff_t(fixed.Lag() * 2),
                            [](std::int16_t s) { return s == 0; }));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), f.begin() + std::ptrdiff_t(fixed.Lag() * 2)));
    EXPECT_EQ(fixed.Underruns(), 0u);
}

// A player that reads the lag ahead primes the shifter with it: the output then
// starts with the first frame, exactly as the aligned output does, with nothing
// missing at the end.
TEST(PitchShifter, PrimingTheLagStartsTheOutputWithTheFirstFrame) {
    const Samples in = Tone(440.0, 1.5, 44100, 2);
    PitchShifter aligned, primed;
    ASSERT_TRUE(aligned.Open(44100, 2, 1024, -5, PitchShifter::Timing::Aligned));
    ASSERT_TRUE(primed.Open(44100, 2, 1024, -5));
    const Samples a = ShiftAll(aligned, in, 1024);

    std::size_t at = 0;
    for (; at < primed.Lag(); at += 1024)
        primed.Prime(in.data() + at * 2, 1024);
    const std::size_t primedFrames = at;
    Samples p;
    Samples buf(1024 * 2);
    for (; at < in.size() / 2; at += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, in.size() / 2 - at);
        ASSERT_EQ(primed.Process(in.data() + at * 2, buf.data(), n), n);
        p.insert(p.end(), buf.begin(), buf.begin() + std::ptrdiff_t(n * 2));
    }
    // What was primed is what the flush still owes.
    EXPECT_EQ(primed.Pending(), primedFrames);
    for (std::size_t got; (got = primed.Flush(buf.data(), 1024)) > 0;)
        p.insert(p.end(), buf.begin(), buf.begin() + std::ptrdiff_t(got * 2));
    EXPECT_EQ(primed.Pending(), 0u);
    EXPECT_EQ(p, a);
}

// The key changing every half second, through 0 and to both ends: no step in the
// waveform larger than the tone makes at its highest key, no frame missing, and the
// tone never drops away.
TEST(PitchShifter, KeyChangesEveryHalfSecondAreSmooth) {
    const unsigned rate = 44100;
    const std::size_t block = 256;
    const double amp = 0.5;
    const Samples in = Tone(440.0, 7.0, rate, 2, amp);
    const int keys[] = {2, -3, 0, 5, -12, 12, 0, 1, -1, 7, -7, 3, -5, 0};
    PitchShifter shifter;
    ASSERT_TRUE(shifter.Open(rate, 2, block, 0));
    Samples out(in.size());
    std::size_t change = 0;
    for (std::size_t at = 0; at < in.size() / 2; at += block) {
        if (at >= change * rate / 2 && change < std::size(keys))
            shifter.SetSemitones(keys[change++]);
        const std::size_t n = std::min(block, in.size() / 2 - at);
        ASSERT_EQ(shifter.Process(in.data() + at * 2, out.data() + at * 2, n), n);
    }
    EXPECT_EQ(shifter.Underruns(), 0u);
    EXPECT_EQ(shifter.Overruns(), 0u);
    const double highest = 2 * M_PI * 880.0 * amp / rate;
    for (unsigned ch = 0; ch < 2; ++ch) {
        const auto x = Channel(out, 2, ch);
        const std::size_t from = shifter.Lag() + rate / 10;
        EXPECT_LT(LargestStep(x, from, x.size()), 1.5 * highest) << "channel " << ch;
        for (std::size_t at = from; at + rate / 20 < x.size(); at += rate / 20)
            ASSERT_GT(Rms(x, at, at + rate / 20), 0.2 * amp) << "a gap at frame " << at;
    }
}

// A tempo change shortly before the end, fed and taken as the player does (Put until a
// block is ready, Get, Flush once the song is in): the song plays to its last frame,
// with no silence in its place. A faster tempo turns what the stretcher still holds
// into less sound than it was due at the slower one, so the end came out as tens of
// milliseconds of silence.
TEST(PitchShifter, TempoChangedNearTheEndPlaysToTheLastFrame) {
    const unsigned rate = 44100;
    const std::size_t block = 256;
    const double amp = 0.5;
    const Samples song = Tone(440.0, 2.0, rate, 2, amp);
    const std::size_t frames = song.size() / 2;
    struct Change {
        int from, to;
        std::size_t beforeEnd; // source frames
    };
    for (const Change c : {Change{50, 150, 14592}, Change{50, 150, 5376}, Change{50, 120, 3072},
                           Change{55, 120, 16128}, Change{150, 50, 14592}, Change{100, 55, 3072}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " at " +
                     std::to_string(c.beforeEnd) + " before the end");
        PitchShifter shifter;
        ASSERT_TRUE(shifter.Open(rate, 2, block, 0, PitchShifter::Timing::Aligned, c.from));
        Samples out, buf(block * 2);
        std::size_t at = 0;
        for (bool done = false; !done || shifter.Pending() > 0;) {
            if (at >= frames - c.beforeEnd)
                shifter.SetTempo(c.to);
            while (!done && shifter.Ready() < block) {
                const std::size_t n = std::min(block, frames - at);
                shifter.Put(song.data() + at * 2, n);
                done = (at += n) == frames;
            }
            const std::size_t got =
                done ? shifter.Flush(buf.data(), block) : shifter.Get(buf.data(), block);
            out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(got * 2));
        }
        EXPECT_EQ(shifter.Underruns(), 0u);
        const auto x = Channel(out, 2, 0);
        const std::size_t win = rate / 100;
        ASSERT_GT(x.size(), 2 * win);
        for (std::size_t w = win; w + win <= x.size(); w += win / 2)
            ASSERT_GT(Rms(x, w, w + win), 0.2 * amp)
                << "a gap at frame " << w << " of " << x.size();
    }
}

// Wherever the block sizes and rates fall, and whatever the keys do, the output is
// never late: nothing is filled with silence, nothing dropped.
TEST(PitchShifter, TheLagCoversEveryRateBlockAndChange) {
    std::mt19937 random(13);
    for (unsigned rate : {8000u, 22050u, 44100u, 48000u, 384000u}) {
        for (std::size_t block : {std::size_t(64), std::size_t(1152), std::size_t(4608)}) {
            PitchShifter shifter;
            ASSERT_TRUE(shifter.Open(rate, 2, block, 0));
            const Samples in = Tone(330.0, 4.0, rate, 2);
            Samples out(block * 2);
            std::size_t nextChange = 0;
            for (std::size_t at = 0; at < in.size() / 2; at += block) {
                if (at >= nextChange) {
                    shifter.SetSemitones(int(random() % 25) - 12);
                    nextChange += rate / 4 + random() % (rate / 2);
                }
                const std::size_t n = std::min(block, in.size() / 2 - at);
                shifter.Process(in.data() + at * 2, out.data(), n);
            }
            EXPECT_EQ(shifter.Underruns(), 0u) << rate << " Hz, blocks of " << block;
            EXPECT_EQ(shifter.Overruns(), 0u) << rate << " Hz, blocks of " << block;
        }
    }
}

// After a reset nothing of the old place is heard: silence in gives silence out, and
// a new tone comes out without the old one under it.
TEST(PitchShifter, ResetLeavesNothingOfBefore) {
    const unsigned rate = 44100;
    PitchShifter shifter;
    ASSERT_TRUE(shifter.Open(rate, 2, 512, 3));
    ShiftBlocks(shifter, Tone(1000.0, 1.0, rate, 2, 0.9), 512);

    shifter.Reset();
    const Samples after = ShiftBlocks(shifter, Samples(rate * 2, 0), 512);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::int16_t s) { return s == 0; }));

    shifter.Reset();
    const Samples next = ShiftBlocks(shifter, Tone(300.0, 1.5, rate, 2), 512);
    const auto x = Channel(next, 2, 0);
    const Spectrum s = SpectrumOf(x, shifter.Lag(), 16384, rate);
    const double peak = PeakHz(s);
    EXPECT_NEAR(peak, 300.0 * std::pow(2.0, 3 / 12.0), 2.0);
    EXPECT_LE(OthersBelowPeakDb(s, peak), -40.0); // no 1000 Hz shifted up left over
}

// A block in place (out == in) and a block longer than the size given at the open.
TEST(PitchShifter, TakesBlocksInPlaceAndLongerThanItsMaximum) {
    const Samples in = Tone(440.0, 1.0, 44100, 1);
    PitchShifter a, b;
    ASSERT_TRUE(a.Open(44100, 1, 300, -2, PitchShifter::Timing::Aligned));
    ASSERT_TRUE(b.Open(44100, 1, 300, -2, PitchShifter::Timing::Aligned));
    Samples inPlace = in;
    std::size_t written = 0;
    for (std::size_t at = 0; at < in.size(); at += 2100) {
        const std::size_t n = std::min<std::size_t>(2100, in.size() - at);
        written += a.Process(inPlace.data() + at, inPlace.data() + written, n);
    }
    inPlace.resize(written);
    Samples tail(300);
    for (std::size_t got; (got = a.Flush(tail.data(), 300)) > 0;)
        inPlace.insert(inPlace.end(), tail.begin(), tail.begin() + std::ptrdiff_t(got));
    EXPECT_EQ(inPlace, ShiftAll(b, in, 300));
}

TEST(PitchShifter, RefusesWhatItCannotTake) {
    struct Bad {
        unsigned rate, channels;
        std::size_t maxFrames;
    };
    for (const Bad bad : {Bad{44100, 0, 256}, Bad{44100, 3, 256}, Bad{500, 2, 256},
                          Bad{384001, 2, 256}, Bad{44100, 2, 0}}) {
        PitchShifter shifter;
        EXPECT_FALSE(shifter.Open(bad.rate, bad.channels, bad.maxFrames, 2));
        EXPECT_FALSE(shifter.IsOpen());
        std::int16_t buf[4] = {1, 2, 3, 4};
        EXPECT_EQ(shifter.Process(buf, buf, 2), 0u);
        EXPECT_EQ(shifter.Flush(buf, 2), 0u);
    }
    PitchShifter shifter;
    ASSERT_TRUE(shifter.Open(44100, 2, 256, 40));
    EXPECT_EQ(shifter.Semitones(), 12);
    shifter.SetSemitones(-99);
    EXPECT_EQ(shifter.Semitones(), -12);
}

} // namespace
