#include "engine/BassHistory.h"
#include "engine/VocalFilter.h"
#include "engine/VoiceRemover.h"
#include "tests/support/WholeWindowFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Method = VoiceRemover::Method;
constexpr unsigned kRate = 44100;
constexpr unsigned kBlockBytes = 17640; // the engine's 0.1 s blocks

// The filter's blocks are 16-bit samples.
std::int16_t* Words(std::uint8_t* p) {
    return reinterpret_cast<std::int16_t*>(p);
}

// Stereo 16-bit: a hard-left tone and a centred one, which the two methods treat
// differently (the classic one halves the left tone into both channels).
std::vector<std::uint8_t> Song(unsigned frames) {
    std::vector<std::uint8_t> b(4 * std::size_t(frames));
    for (unsigned i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const auto l = std::int16_t(
            std::lround(9000 * std::sin(2 * M_PI * 330 * t) + 6000 * std::sin(2 * M_PI * 440 * t)));
        const auto r = std::int16_t(std::lround(6000 * std::sin(2 * M_PI * 440 * t)));
        std::memcpy(&b[4 * i], &l, 2);
        std::memcpy(&b[4 * i + 2], &r, 2);
    }
    return b;
}

FilterParams Player(Method method = Method::Classic) {
    FilterParams p;
    p.method = int(method);
    p.cancelOn = true;
    p.bassOn = 1;
    p.bassWindow = 500;
    p.leftPanWeight = p.rightPanWeight = 50;
    return p;
}

// Runs the song block by block; methodOf(block) chooses each block's method.
std::vector<std::uint8_t> Play(VoiceRemover& vr, const std::vector<std::uint8_t>& song,
                               const std::function<Method(unsigned)>& methodOf) {
    BassHistory history;
    std::vector<std::uint8_t> out(song), centre(kBlockBytes), bass(kBlockBytes);
    for (unsigned o = 0, k = 0; o < out.size(); o += kBlockBytes, ++k) {
        const auto n = unsigned(std::min<std::size_t>(kBlockBytes, out.size() - o));
        vr.Process(Player(methodOf(k)), history, Words(out.data() + o), Words(centre.data()),
                   Words(bass.data()), n / 2);
    }
    return out;
}

std::vector<std::uint8_t> Classic(const std::vector<std::uint8_t>& song) {
    BassHistory history;
    std::vector<std::uint8_t> out(song), centre(kBlockBytes), bass(kBlockBytes);
    for (std::size_t o = 0; o < out.size(); o += kBlockBytes) {
        const auto n = unsigned(std::min<std::size_t>(kBlockBytes, out.size() - o));
        VocalFilter::Process(Player(), history, Words(out.data() + o), Words(centre.data()),
                             Words(bass.data()), n / 4);
    }
    return out;
}

int Sample(const std::vector<std::uint8_t>& b, std::size_t frame, int channel) {
    std::int16_t v;
    std::memcpy(&v, &b[4 * frame + 2 * channel], 2);
    return v;
}

// The largest change from one frame to the next in [from, to).
int LargestStep(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to) {
    int worst = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        for (int c = 0; c < 2; ++c)
            worst = std::max(worst, std::abs(Sample(b, i, c) - Sample(b, i - 1, c)));
    return worst;
}

TEST(VoiceRemover, ClassicIsTheFilterItselfBeforeAndAfterASwitch) {
    VoiceRemover vr;
    ASSERT_TRUE(vr.Open(kRate, 2, kBlockBytes / 2));
    ASSERT_TRUE(vr.SpectralApplies());
    const auto song = Song(30 * kBlockBytes / 4);
    const auto want = Classic(song);
    EXPECT_EQ(Play(vr, song, [](unsigned) { return Method::Classic; }), want);

    // Spectral for blocks 5 to 14: once the fade back is over (block 16 on), every byte
    // is the classic filter's again, bass history included.
    const auto got = Play(
        vr, song, [](unsigned k) { return k >= 5 && k < 15 ? Method::Spectral : Method::Classic; });
    const std::size_t before = 5 * kBlockBytes, after = 16 * kBlockBytes;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + before, want.begin()));
    EXPECT_TRUE(std::equal(got.begin() + after, got.end(), want.begin() + after));
    EXPECT_NE(got, want);
}

TEST(VoiceRemover, SwitchingWhilePlayingMakesNoStep) {
    VoiceRemover vr;
    ASSERT_TRUE(vr.Open(kRate, 2, kBlockBytes / 2));
    const auto song = Song(40 * kBlockBytes / 4);
    const auto classic = Play(vr, song, [](unsigned) { return Method::Classic; });
    vr.Reset();
    const auto spectral = Play(vr, song, [](unsigned) { return Method::Spectral; });
    const std::size_t frames = song.size() / 4;
    const std::size_t settled = 2 * vr.SpectralLatency();
    // The steadiest either method is on its own, with a margin for the fade's slope.
    const int natural =
        std::max(LargestStep(classic, 1, frames), LargestStep(spectral, settled, frames));
    // A fade of 20 ms moves at most 2·32768 / 882 per frame.
    ASSERT_EQ(vr.FadeFrames(), kRate / 50);
    const int bound = natural + 2 * 32768 / int(kRate / 50) + 2;

    // Switched to spectral at block 10 and back at block 25.
    const auto switched = Play(vr, song, [](unsigned k) {
        return k >= 10 && k < 25 ? Method::Spectral : Method::Classic;
    });
    EXPECT_LE(LargestStep(switched, 1, frames), bound);
    // Between the switches it is the spectral output once faded in and settled (its
    // analysis frames lie elsewhere than in the run from the start: near, not equal).
    const std::size_t from = 10 * kBlockBytes / 4 + 2 * vr.SpectralLatency() + vr.FadeFrames();
    double diff = 0, level = 0;
    for (std::size_t i = from; i < 25 * kBlockBytes / 4; ++i)
        for (int c = 0; c < 2; ++c) {
            const double d = Sample(switched, i, c) - Sample(spectral, i, c);
            diff += d * d;
            level += double(Sample(song, i, c)) * Sample(song, i, c);
        }
    EXPECT_LT(10 * std::log10(diff / level), -40);
}

TEST(VoiceRemover, MonoTakesTheClassicPath) {
    VoiceRemover vr;
    ASSERT_TRUE(vr.Open(kRate, 1, kBlockBytes / 2));
    EXPECT_FALSE(vr.SpectralApplies());
    const auto song = Song(10 * kBlockBytes / 4);
    EXPECT_EQ(Play(vr, song, [](unsigned) { return Method::Spectral; }), Classic(song));
}

// A 22050 Hz mono WAV's blocks hold 2205 samples: each ends in half a frame, which goes
// into the bass ring and has its one sample filtered, as the plain filter does on the
// block's bytes. Below 100 % the untouched side takes the volume on that sample too.
TEST(VoiceRemover, MonoBlocksOfAnOddCountMatchThePlainFilterOnTheirBytes) {
    constexpr unsigned kSamples = 2205;
    const auto song = Song(3 * kSamples / 2 + 1); // three blocks' worth
    for (int level : {100, 50}) {
        SCOPED_TRACE(level);
        VoiceRemover vr;
        ASSERT_TRUE(vr.Open(22050, 1, kSamples));
        FilterParams p = Player(Method::Spectral); // mono: classic all the same
        p.bassWindow = 6;
        p.volumeOn = true;
        p.volume = 1.5f;
        p.voiceLevel = level;
        BassHistory history;
        WholeWindowFilter ref;
        std::vector<std::uint8_t> centre(2 * kSamples), bass(2 * kSamples);
        for (unsigned k = 0; k < 3; ++k) {
            const auto at = song.begin() + long(2 * kSamples * k);
            std::vector<std::uint8_t> got(at, at + 2 * kSamples), want = got, plain = got;
            vr.Process(p, history, Words(got.data()), Words(centre.data()), Words(bass.data()),
                       kSamples);
            std::vector<std::uint8_t> c(got.size()), b(got.size());
            ref.Process(p, want, c, b);
            if (level < 100) {
                ref.Volume(p.volume, plain.data(), plain.size());
                for (std::size_t i = 0; i < kSamples; ++i) {
                    const int cut = WholeWindowFilter::Word(want.data(), want.size(), 2 * i);
                    const int u = WholeWindowFilter::Word(plain.data(), plain.size(), 2 * i);
                    WholeWindowFilter::SetWord(want.data(), want.size(), 2 * i,
                                               std::lrintf(float(u) + 0.5f * float(cut - u)));
                }
            }
            ASSERT_EQ(got, want) << "block " << k;
        }
    }
}

// The 440 Hz tone's amplitude in the right channel over [from, to) frames: there it is
// the centred "voice" alone (the left tone is hard left).
double CentreTone(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2 * M_PI * 440 * double(i) / kRate;
        re += Sample(b, i, 1) * std::cos(w);
        im += Sample(b, i, 1) * std::sin(w);
    }
    return 2 * std::hypot(re, im) / double(to - from);
}

TEST(VoiceRemover, TheVoiceLevelScalesWhatTheCutTakes) {
    const auto song = Song(30 * kBlockBytes / 4);
    const std::size_t from = 10 * kBlockBytes / 4, to = song.size() / 4;
    const double untouched = CentreTone(song, from, to);
    for (Method method : {Method::Classic, Method::Spectral}) {
        SCOPED_TRACE(int(method));
        const auto run = [&](int level, int bassOn) {
            VoiceRemover vr;
            EXPECT_TRUE(vr.Open(kRate, 2, kBlockBytes / 2));
            BassHistory history;
            std::vector<std::uint8_t> out(song), centre(kBlockBytes), bass(kBlockBytes);
            FilterParams p = Player(method);
            p.bassOn = bassOn;
            p.voiceLevel = level;
            for (std::size_t o = 0; o < out.size(); o += kBlockBytes)
                vr.Process(p, history, Words(out.data() + o), Words(centre.data()),
                           Words(bass.data()),
                           unsigned(std::min<std::size_t>(kBlockBytes, out.size() - o)) / 2);
            return out;
        };
        // 100 is the cut as it always was; 0 leaves the song as it came (the spectral
        // output a window late).
        if (method == Method::Classic) {
            EXPECT_EQ(run(100, 1), Classic(song));
            EXPECT_EQ(run(0, 1), song);
        } else {
            EXPECT_NEAR(CentreTone(run(0, 1), from, to), untouched, 0.01 * untouched);
        }
        // The voice's level falls with the level: 6 dB down at 50 %, gone at 100 %.
        const double full = CentreTone(run(100, 0), from, to);
        const double half = CentreTone(run(50, 0), from, to);
        EXPECT_LT(20 * std::log10(full / untouched), -30);
        EXPECT_NEAR(20 * std::log10(half / untouched), -6.0, 0.5);
    }
}

} // namespace
