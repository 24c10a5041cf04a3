// The voice chain's stages, sample by sample where the arithmetic allows: the echo's
// repeats land at the delay and fall by the feedback, clamped to their ranges; the
// gate, limiter and reverb leave what they should not touch exactly as it was.
#include "voice/Calibration.h"
#include "voice/Echo.h"
#include "voice/Limiter.h"
#include "voice/NoiseGate.h"
#include "voice/SmallReverb.h"
#include "voice/VoiceChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;

std::vector<float> Impulse(std::size_t frames, float height = 1.0f) {
    std::vector<float> v(frames, 0.0f);
    v[0] = height;
    return v;
}

// Runs samples through process in blocks of the given sizes, in turn.
template <typename Stage>
void InBlocks(Stage& stage, std::vector<float>& samples, std::vector<std::size_t> sizes) {
    std::size_t at = 0;
    for (std::size_t k = 0; at < samples.size(); ++k) {
        const std::size_t n = std::min(sizes[k % sizes.size()], samples.size() - at);
        stage.Process(samples.data() + at, n);
        at += n;
    }
}

float Peak(const std::vector<float>& v, std::size_t from, std::size_t to) {
    float peak = 0;
    for (std::size_t i = from; i < to && i < v.size(); ++i)
        peak = std::max(peak, std::fabs(v[i]));
    return peak;
}

} // namespace

TEST(Echo, RepeatsAtTheDelayFallingByTheFeedback) {
    struct Case {
        int delayMs, feedbackPercent;
        std::size_t delayFrames;
        float feedback;
    };
    const Case cases[] = {
        {150, 30, 7200, 0.30f},   // the defaults
        {80, 0, 3840, 0.0f},      // one sound, no repeat
        {40, 50, 3840, 0.50f},    // below the range: the shortest delay
        {400, 100, 12000, 0.95f}, // above it; full feedback stays under one
        {250, -10, 12000, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delayMs << " ms, " << c.feedbackPercent << " %");
        Echo echo;
        echo.Prepare(kRate);
        echo.SetDelayMs(c.delayMs);
        echo.SetFeedbackPercent(c.feedbackPercent);
        std::vector<float> out = Impulse(5 * c.delayFrames + 10);
        // Blocks that do not divide the delay: the line's wrap is inside blocks.
        InBlocks(echo, out, {128, 61, 1000});
        float expected = 1.0f;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (i % c.delayFrames == 0) {
                EXPECT_FLOAT_EQ(out[i], expected) << "repeat " << i / c.delayFrames;
                expected *= c.feedback;
            } else {
                ASSERT_EQ(out[i], 0.0f) << "frame " << i;
            }
        }
    }
}

TEST(Echo, ResetForgetsTheRepeatsToCome) {
    Echo echo;
    echo.Prepare(kRate);
    std::vector<float> first = Impulse(100);
    echo.Process(first.data(), first.size());
    echo.Reset();
    std::vector<float> rest(20000, 0.0f);
    echo.Process(rest.data(), rest.size());
    EXPECT_EQ(Peak(rest, 0, rest.size()), 0.0f);
}

TEST(NoiseGate, ClosesOnQuietAndOpensAtOnceOnTheVoice) {
    NoiseGate gate;
    gate.Prepare(kRate);
    gate.SetThresholdDb(-40.0f); // 0.01
    // Half a second of hiss under the threshold, then a loud tone.
    std::vector<float> in(kRate);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] =
            i < kRate / 2 ? 0.005f * float(std::sin(i * 0.3)) : 0.5f * float(std::sin(i * 0.05));
    std::vector<float> out = in;
    InBlocks(gate, out, {128});
    // Hold (100 ms) and release (100 ms) later the hiss is gone.
    EXPECT_EQ(Peak(out, kRate / 4, kRate / 2), 0.0f);
    // The voice is through in full within the attack (1 ms), and untouched after it.
    const std::size_t open = kRate / 2 + kRate / 1000 + 1;
    for (std::size_t i = open; i < out.size(); ++i)
        ASSERT_EQ(out[i], in[i]) << "frame " << i;
}

TEST(NoiseGate, OffLetsEverythingThrough) {
    NoiseGate gate;
    gate.Prepare(kRate);
    gate.SetThresholdDb(NoiseGate::kOffDb);
    std::vector<float> in(kRate, 1e-6f);
    std::vector<float> out = in;
    gate.Process(out.data(), out.size());
    EXPECT_EQ(out, in);
}

TEST(Limiter, NoSampleOverTheCeilingAndQuietUntouched) {
    Limiter limiter;
    limiter.Prepare(kRate);
    std::vector<float> quiet(kRate / 10);
    for (std::size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = 0.8f * float(std::sin(i * 0.01));
    std::vector<float> out = quiet;
    limiter.Process(out.data(), out.size());
    EXPECT_EQ(out, quiet);

    // Twice full scale, and a single spike: neither gets over.
    std::vector<float> loud(kRate / 10);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = 2.0f * float(std::sin(i * 0.01));
    loud[1000] = 30.0f;
    limiter.Process(loud.data(), loud.size());
    EXPECT_LE(Peak(loud, 0, loud.size()), Limiter::kCeiling);
    // It recovers: a quiet stretch a second later passes whole again.
    std::vector<float> later(kRate, 0.0f);
    limiter.Process(later.data(), later.size());
    out = quiet;
    limiter.Process(out.data(), out.size());
    EXPECT_EQ(out, quiet);
}

TEST(SmallReverb, OffPassesOnLeavesADecayingTail) {
    SmallReverb reverb;
    reverb.Prepare(kRate);
    std::vector<float> off = Impulse(kRate);
    reverb.Process(off.data(), off.size());
    EXPECT_EQ(off, Impulse(kRate));

    reverb.SetOn(true);
    std::vector<float> on = Impulse(2 * kRate, 0.5f);
    InBlocks(reverb, on, {128});
    EXPECT_FLOAT_EQ(on[0], 0.5f); // the dry voice as it was
    const float early = Peak(on, 1, kRate / 5);
    const float late = Peak(on, kRate, 2 * kRate);
    EXPECT_GT(early, 0.01f);
    EXPECT_LT(late, early / 10);
}

TEST(VoiceChain, AppliesSettingsAtTheNextBlockClampedToTheirRanges) {
    VoiceChain chain;
    chain.Prepare(kRate);
    VoiceSettings wild;
    wild.volume = 10.0f;
    wild.echoDelayMs = 5;
    wild.echoFeedbackPercent = 150;
    wild.gateThresholdDb = -200.0f;
    chain.Set(wild);
    const VoiceSettings got = chain.Settings();
    EXPECT_EQ(got.volume, VoiceChain::kMaxVolume);
    EXPECT_EQ(got.echoDelayMs, Echo::kMinDelayMs);
    EXPECT_EQ(got.echoFeedbackPercent, 100);
    EXPECT_EQ(got.gateThresholdDb, NoiseGate::kOffDb);

    VoiceSettings plain;
    plain.volume = 0.5f;
    plain.echoDelayMs = 100;
    plain.echoFeedbackPercent = 30;
    plain.gateThresholdDb = NoiseGate::kOffDb;
    chain.Set(plain);
    std::vector<float> v = Impulse(kRate / 2, 0.8f);
    InBlocks(chain, v, {128});
    // The meter reads the voice after the volume, before the echo.
    EXPECT_FLOAT_EQ(chain.Meter().Take(), 0.4f);
    EXPECT_EQ(chain.Meter().Take(), 0.0f);
    EXPECT_FLOAT_EQ(v[0], 0.4f);
    EXPECT_FLOAT_EQ(v[4800], 0.12f);
    EXPECT_FLOAT_EQ(v[9600], 0.036f);
}

TEST(VoiceChain, TheLimiterHoldsTheEchoesPileUp) {
    // A loud voice with full feedback: the repeats add up, the output never clips.
    VoiceChain chain;
    chain.Prepare(kRate);
    VoiceSettings loud;
    loud.volume = VoiceChain::kMaxVolume;
    loud.echoDelayMs = Echo::kMinDelayMs;
    loud.echoFeedbackPercent = 100;
    loud.reverb = true;
    chain.Set(loud);
    std::vector<float> v(3 * kRate);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 0.7f * float(std::sin(i * 0.06));
    InBlocks(chain, v, {128, 64});
    EXPECT_LE(Peak(v, 0, v.size()), Limiter::kCeiling);
    EXPECT_GT(Peak(v, 2 * kRate, v.size()), 0.8f);
}

namespace {

// Runs a calibration against a room that returns what was played delay frames later
// at gain, in blocks of 128, until it is done; heardBursts: how many bursts the room
// lets back at all.
std::int64_t CalibrateThrough(std::size_t delay, float gain, int heardBursts = 99) {
    Calibration calibration;
    calibration.Start(kRate);
    std::vector<float> played; // everything played so far
    std::vector<float> block(128);
    const std::size_t every = kRate / 2;
    while (!calibration.Done() && played.size() < 20 * std::size_t(kRate)) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            const std::size_t at = played.size() + i;
            // What this block plays is not known yet: a round trip is a block at least.
            const bool back = at >= delay && at - delay < played.size() &&
                              int((at - delay) / every) <= heardBursts; // burst k plays in period k
            block[i] = back ? gain * played[at - delay] : 0.001f * float(std::sin(at * 0.7));
        }
        calibration.Process(block.data(), block.size());
        played.insert(played.end(), block.begin(), block.end());
    }
    EXPECT_TRUE(calibration.Done());
    return calibration.RoundTripFrames();
}

} // namespace

TEST(Calibration, FindsTheRoundTripToTheFrame) {
    // The shortest (one block), just past a block's edge, across several, and most of
    // the way to the next burst.
    for (std::size_t delay : {128u, 129u, 255u, 2000u, 20000u}) {
        SCOPED_TRACE(delay);
        EXPECT_EQ(CalibrateThrough(delay, 0.3f), std::int64_t(delay));
    }
}

TEST(Calibration, NoResultWhenTooFewBurstsComeBack) {
    EXPECT_EQ(CalibrateThrough(1000, 0.0f), -1);    // nothing heard: only the noise floor
    EXPECT_EQ(CalibrateThrough(1000, 0.3f, 2), -1); // two of five
    EXPECT_EQ(CalibrateThrough(1000, 0.3f, 3), 1000);
}

TEST(Calibration, ASteadySoundIsNoBurst) {
    // A tone as loud as the bursts, all along: what the input carries before each burst
    // rules it out, where a bare threshold took it for a burst at once.
    Calibration calibration;
    calibration.Start(kRate);
    std::vector<float> block(128);
    for (std::size_t at = 0; !calibration.Done(); at += block.size()) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = 0.5f * float(std::sin((at + i) * 0.057));
        calibration.Process(block.data(), block.size());
    }
    EXPECT_EQ(calibration.RoundTripFrames(), -1);
}
