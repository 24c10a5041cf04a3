#include "engine/BassHistory.h"
#include "engine/PlayFileThread.h"
#include "engine/VocalFilter.h"
#include "media/WavSource.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WholeWindowFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Block = WholeWindowFilter::Block;

int WordAt(const Block& b, std::size_t word) {
    return WholeWindowFilter::Word(b.data(), b.size(), 2 * word);
}

Block FramesOf(const std::vector<std::pair<int, int>>& frames) {
    std::vector<std::int16_t> s;
    for (auto [l, r] : frames) {
        s.push_back(std::int16_t(l));
        s.push_back(std::int16_t(r));
    }
    return BytesOf(s);
}

// The filter on a block of bytes: its whole frames, then an incomplete last frame as a
// half frame (a null left where the block ends inside the left sample).
void FilterBytes(const FilterParams& p, BassHistory& history, Block& out, Block& centre,
                 Block& bass, VocalFilter::Kernel kernel = VocalFilter::BestKernel()) {
    const auto words = [](Block& b) { return reinterpret_cast<std::int16_t*>(b.data()); };
    const std::size_t frames = out.size() / 4, whole = 2 * frames;
    VocalFilter::Process(p, history, words(out), words(centre), words(bass), unsigned(frames),
                         kernel);
    if (out.size() % 4 == 0)
        return;
    const bool left = out.size() % 4 >= 2;
    VocalFilter::ProcessHalfFrame(p, history, left ? words(out) + whole : nullptr,
                                  left ? words(centre) + whole : nullptr,
                                  left ? words(bass) + whole : nullptr, kernel);
}

::testing::AssertionResult SameWords(const char* what, const Block& got, const Block& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << what << ": sizes differ";
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure()
                   << what << " differs at byte " << i << " (frame " << i / 4 << "): word "
                   << WordAt(got, i / 2) << ", expected " << WordAt(want, i / 2);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameRing(const BassHistory& history, const WholeWindowFilter& ref) {
    if (history.Index() != ref.index)
        return ::testing::AssertionFailure()
               << "ring index " << history.Index() << ", expected " << ref.index;
    for (int i = 0; i < BassHistory::kSize; ++i)
        if (history.At(i) != ref.ring[i])
            return ::testing::AssertionFailure() << "ring place " << i << " holds " << history.At(i)
                                                 << ", expected " << ref.ring[i];
    return ::testing::AssertionSuccess();
}

// Runs one block through the engine's filter and the plain one, with centre and bass
// buffers of exactly the block's size that start with the same garbage, and compares
// every buffer and the ring. Returns the filtered block.
class Comparison {
public:
    explicit Comparison(VocalFilter::Kernel kernel = VocalFilter::BestKernel())
        : m_kernel(kernel) {}

    const BassHistory& History() const { return m_history; }
    // Both filters forget their history.
    void Clear() {
        m_history.Clear();
        m_ref = WholeWindowFilter{};
    }

    ::testing::AssertionResult Run(const FilterParams& p, const Block& in,
                                   Block* result = nullptr) {
        Block out = in, refOut = in;
        Block centre(in.size()), bass(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            centre[i] = std::uint8_t(0x5A ^ i);
            bass[i] = std::uint8_t(0xA5 ^ i);
        }
        Block refCentre = centre, refBass = bass;
        FilterBytes(p, m_history, out, centre, bass, m_kernel);
        m_ref.Process(p, refOut, refCentre, refBass);
        if (result)
            *result = out;
        if (auto r = SameWords("output", out, refOut); !r)
            return r;
        if (auto r = SameWords("centre", centre, refCentre); !r)
            return r;
        if (auto r = SameWords("bass", bass, refBass); !r)
            return r;
        return SameRing(m_history, m_ref);
    }

private:
    VocalFilter::Kernel m_kernel;
    BassHistory m_history;
    WholeWindowFilter m_ref;
};

FilterParams CancelParams(int window = 100) {
    FilterParams p;
    p.cancelOn = true;
    p.bassWindow = window;
    return p;
}

class Random {
public:
    explicit Random(unsigned seed) : m_gen(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_gen); }
    float Float(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_gen); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_gen); }

    // length bytes of random words; with sameChannels every right word equals the
    // left one before it.
    Block Samples(std::size_t length, int lo, int hi, bool sameChannels) {
        std::vector<std::int16_t> words((length + 1) / 2);
        for (std::size_t k = 0; k < words.size(); ++k)
            words[k] = std::int16_t(sameChannels && k % 2 ? words[k - 1] : Int(lo, hi));
        Block b(length);
        if (length)
            std::memcpy(b.data(), words.data(), length);
        return b;
    }

private:
    std::mt19937 m_gen;
};

// Random blocks with random settings, compared block by block, the ring carried along.
void CompareOnRandomInput(VocalFilter::Kernel kernel) {
    Random rng(20261218);
    Comparison cmp(kernel);
    int window = 100;
    std::size_t frames = 0;
    for (int block = 0; frames < 400000; ++block) {
        if (rng.Chance(0.3))
            window = 2 * rng.Int(1, 250);
        FilterParams p;
        p.bassWindow = window;
        p.cancelOn = rng.Chance(0.85);
        p.volumeOn = rng.Chance(0.6);
        p.bassOn = rng.Int(0, 1);
        p.volume = rng.Chance(0.2) ? 4.0f : rng.Float(0.0f, 4.0f);
        p.leftCancelGain = rng.Chance(0.5) ? 1.0f : rng.Float(-3.0f, 3.0f);
        p.rightCancelGain = rng.Chance(0.5) ? 1.0f : rng.Float(-3.0f, 3.0f);

        // Sample range: full, near the limits, or small (which keeps the huge weights
        // below from overflowing the plain filter's 32-bit products).
        int lo = -32768, hi = 32767;
        const int kind = rng.Int(0, 9);
        if (kind == 0)
            lo = 30000;
        else if (kind == 1)
            hi = -30000;
        else if (kind == 2)
            lo = -100, hi = 100;

        const int weights = rng.Int(0, 9);
        if (weights < 3) {
            p.leftPanWeight = p.rightPanWeight = 1;
        } else if (weights < 6) {
            p.leftPanWeight = rng.Int(0, 100);
            p.rightPanWeight = 100 - p.leftPanWeight;
        } else if (weights < 8) {
            p.leftPanWeight = rng.Int(0, 30000);
            p.rightPanWeight = rng.Int(p.leftPanWeight == 0 ? 1 : 0, 30000);
        } else if (weights == 8) { // negative: the plain division
            do {
                p.leftPanWeight = rng.Int(-60, 60);
                p.rightPanWeight = rng.Int(-60, 60);
            } while (p.leftPanWeight + p.rightPanWeight == 0);
        } else if (kind == 2) { // beyond the proven range: the plain division
            p.leftPanWeight = rng.Int(1, 10000000);
            p.rightPanWeight = rng.Int(1, 10000000);
        }

        std::size_t length;
        const int shape = rng.Int(0, 9);
        if (shape == 0)
            length = std::size_t(rng.Int(0, 7));
        else if (shape < 3)
            length = std::size_t(rng.Int(1, 8000));
        else
            length = 4 * std::size_t(rng.Int(1, 2000));

        const Block in = rng.Samples(length, lo, hi, rng.Chance(0.15));
        ASSERT_TRUE(cmp.Run(p, in))
            << "block " << block << ", window " << window << ", length " << length << ", weights "
            << p.leftPanWeight << "/" << p.rightPanWeight;
        frames += length / 4;
    }
}

TEST(VocalFilter, MatchesTheWholeWindowFilterOnLongRandomInput) {
    CompareOnRandomInput(VocalFilter::BestKernel());
}

constexpr VocalFilter::Kernel kKernels[] = {VocalFilter::Kernel::Portable,
                                            VocalFilter::Kernel::Sse2, VocalFilter::Kernel::Avx2};

TEST(VocalFilter, EveryKernelMatchesTheWholeWindowFilterOnLongRandomInput) {
    for (auto kernel : kKernels) {
        if (!VocalFilter::KernelSupported(kernel))
            continue;
        SCOPED_TRACE("kernel " + std::to_string(int(kernel)));
        CompareOnRandomInput(kernel);
    }
}

// The limits of every stage on blocks long enough for the vector loops, with a tail: the
// 16-bit extremes, products at the volume limits and beyond 32 bits, windows at both
// ends with runs to the ring's wrap, and the pan and gain settings each loop has a
// shortcut for.
TEST(VocalFilter, EveryKernelMatchesTheWholeWindowFilterAtTheLimits) {
    std::vector<std::pair<int, int>> frames;
    const int values[] = {-32768, -32767, -16340, -16339, -3, -1, 0, 1, 3, 16338, 16339, 32767};
    for (int l : values)
        for (int r : values)
            frames.push_back({l, r});
    const Block in = FramesOf(frames); // 144 frames
    struct Case {
        int window, wl, wr, bassOn;
        float volume, gain;
    } cases[] = {
        {2, 1, 1, 1, 2.0f, 1.0f},           {500, 1, 1, 1, 4.0f, 1.0f},
        {100, 50, 50, 1, 2.00003f, 1.0f},   {100, 100, 0, 1, 1.0f, 1.0f},
        {100, 0, 100, 0, -3.0f, 1.0f},      {6, 37, 63, 1, 0.5f, 1.0f},
        {100, 32767, 32767, 1, 1.0f, 1.0f}, {100, 32767, 1, 1, 65535.0f, 1.0f},
        {100, 1, 1, 1, 70000.0f, 1.0f},     {100, 3, 4, 2, 1.0f, 1.0f},
        {100, 40000, 2, 1, 1.0f, 1.0f},     {100, 1, 1, 1, 1.0f, 0.75f},
    };
    for (auto kernel : kKernels) {
        if (!VocalFilter::KernelSupported(kernel))
            continue;
        for (const auto& c : cases) {
            Comparison cmp(kernel);
            FilterParams p = CancelParams(c.window);
            p.leftPanWeight = c.wl;
            p.rightPanWeight = c.wr;
            p.bassOn = c.bassOn;
            p.volume = c.volume;
            p.leftCancelGain = c.gain;
            for (bool volumeOn : {false, true}) {
                p.volumeOn = volumeOn;
                for (bool cancelOn : {true, false}) {
                    p.cancelOn = cancelOn;
                    // Twice, the second time with a tail of a frame and a half.
                    for (std::size_t length : {in.size(), in.size() - 10})
                        ASSERT_TRUE(cmp.Run(p, Block(in.begin(), in.begin() + long(length))))
                            << "kernel " << int(kernel) << " window " << c.window << " weights "
                            << c.wl << "/" << c.wr << " volume " << c.volume << " on " << volumeOn
                            << " cancel " << cancelOn << " length " << length;
                }
            }
        }
    }
}

TEST(VocalFilter, IdenticalChannelsCancelToSilence) {
    Random rng(1);
    const Block in = rng.Samples(4000, -32768, 32767, true);
    for (auto [wl, wr] : {std::pair{1, 1}, {100, 0}, {0, 100}, {37, 63}}) {
        BassHistory history;
        FilterParams p = CancelParams();
        p.leftPanWeight = wl;
        p.rightPanWeight = wr;
        Block out = in, centre(in.size()), bass(in.size());
        FilterBytes(p, history, out, centre, bass);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto b) { return b == 0; }))
            << "weights " << wl << "/" << wr;
    }
}

// Each bass value is the channel's sum over the window divided by N, so a constant
// 1000 gives 1000 / N per pair in the ring, and 500 once the ring holds N / 2 pairs.
TEST(VocalFilter, ConstantInputWithBassGivesHalfTheMeanOnceTheRingIsFull) {
    for (int n : {2, 100, 500}) {
        BassHistory history;
        FilterParams p = CancelParams(n);
        p.bassOn = 1;
        const int frames = 400;
        std::vector<std::pair<int, int>> f(frames, {1000, 1000});
        // Two blocks, so that the moving average carries across a block boundary.
        const Block in = FramesOf(f);
        for (int half = 0; half < 2; ++half) {
            Block out = in, centre(in.size()), bass(in.size());
            FilterBytes(p, history, out, centre, bass);
            for (int k = 0; k < frames; ++k) {
                const int pairs = std::min(half * frames + k + 1, n / 2);
                const int want = pairs * 1000 / n;
                ASSERT_EQ(WordAt(out, 2 * k), want) << "N " << n << " frame " << k;
                ASSERT_EQ(WordAt(out, 2 * k + 1), want) << "N " << n << " frame " << k;
            }
            if (half == 1) {
                EXPECT_EQ(WordAt(out, 0), 500);
            }
        }
    }
}

// Pan weights 100/0 make the centre the left sample: the left output is the bass term
// alone (here 0) and the right one R − L, which saturates at the 16-bit limits rather
// than at the volume stage's.
TEST(VocalFilter, FullLeftPanLeavesRightMinusLeftSaturatedTo16Bits) {
    BassHistory history;
    FilterParams p = CancelParams();
    p.leftPanWeight = 100;
    p.rightPanWeight = 0;
    const std::vector<std::pair<int, int>> frames = {
        {1000, 3000}, {-5, 7}, {-32768, 32767}, {32767, -32768}, {20000, -20000}, {-1, -1}};
    Block out = FramesOf(frames);
    Block centre(out.size()), bass(out.size());
    FilterBytes(p, history, out, centre, bass);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const auto [l, r] = frames[k];
        EXPECT_EQ(WordAt(centre, 2 * k), l);
        EXPECT_EQ(WordAt(out, 2 * k), 0) << "frame " << k;
        EXPECT_EQ(WordAt(out, 2 * k + 1), VocalFilter::Clamp16(r - l)) << "frame " << k;
    }
    EXPECT_EQ(WordAt(out, 5), 32767);
    EXPECT_EQ(WordAt(out, 7), -32768);
}

// Cancel gains other than 1 can push the difference beyond 16 bits in both directions.
TEST(VocalFilter, CancelResultsSaturateAtTheSixteenBitLimits) {
    struct Case {
        float gain;
        int sample, bassOn, want;
    } cases[] = {
        {-1.0f, 30000, 0, 32767},   // 30000 + 30000
        {-1.0f, -30000, 0, -32768}, // −30000 − 30000
        {2.0f, -20000, 0, 20000},   // in range: −20000 + 40000
        {-0.5f, 32767, 1, 32767},   // 49150 plus the bass term
    };
    for (const auto& c : cases) {
        BassHistory history;
        FilterParams p = CancelParams(2);
        p.leftCancelGain = p.rightCancelGain = c.gain;
        p.bassOn = c.bassOn;
        Block out = FramesOf({{c.sample, c.sample}});
        Block centre(4), bass(4);
        FilterBytes(p, history, out, centre, bass);
        EXPECT_EQ(WordAt(out, 0), c.want) << "gain " << c.gain << " sample " << c.sample;
        EXPECT_EQ(WordAt(out, 1), c.want) << "gain " << c.gain << " sample " << c.sample;
    }
}

TEST(VocalFilter, VolumeLimitsAre32677AndMinus32678InBothChannels) {
    struct Case {
        float volume;
        int sample, want;
    } cases[] = {
        {4.0f, 10000, 32677},
        {4.0f, -10000, -32678},
        {4.0f, 32767, 32677},
        {2.0f, 16339, 32677},     // 32678: just above
        {2.0f, 16338, 32676},     // just below: passes
        {2.0f, -16340, -32678},   // −32680: just below
        {2.0f, -16338, -32676},   // just above: passes
        {2.00003f, 16339, 32677}, // 32678.49
        {0.5f, 3, 1},             // truncation toward zero
        {0.5f, -3, -1},
        {0.0f, -32768, 0},
    };
    for (const auto& c : cases) {
        for (int channel = 0; channel < 2; ++channel) {
            FilterParams p;
            p.volumeOn = true;
            p.volume = c.volume;
            // The other channel carries a small opposite value to show mix-ups.
            const int other = c.sample > 0 ? -2 : 2;
            Block out =
                channel == 0 ? FramesOf({{c.sample, other}}) : FramesOf({{other, c.sample}});
            Block centre(4), bass(4);
            BassHistory history;
            FilterBytes(p, history, out, centre, bass);
            EXPECT_EQ(WordAt(out, channel), c.want)
                << "volume " << c.volume << " sample " << c.sample << " channel " << channel;
            EXPECT_EQ(WordAt(out, 1 - channel), WholeWindowFilter::Scale(other, c.volume));
        }
    }
}

TEST(VocalFilter, ShrinkingTheWindowBelowTheIndexWritesThePairThereAndWrapsToZero) {
    Random rng(7);
    Comparison cmp;
    Block out;
    ASSERT_TRUE(cmp.Run(CancelParams(500), rng.Samples(249 * 4, -32768, 32767, false)));
    ASSERT_EQ(cmp.History().Index(), 498);

    FilterParams p = CancelParams(100);
    p.bassOn = 1;
    ASSERT_TRUE(cmp.Run(p, FramesOf({{1234, -4321}}), &out));
    EXPECT_EQ(cmp.History().At(498), 1234);
    EXPECT_EQ(cmp.History().At(499), -4321);
    EXPECT_EQ(cmp.History().Index(), 0);

    // The sums over [0, 100) go on from there, and growing again brings the pair
    // written beyond the small window back into the sums.
    ASSERT_TRUE(cmp.Run(p, rng.Samples(300 * 4, -32768, 32767, false)));
    p.bassWindow = 500;
    ASSERT_TRUE(cmp.Run(p, rng.Samples(300 * 4, -32768, 32767, false)));
}

// A window shrunk to exactly the index: the next pair goes to the place just past the
// window, and the index wraps to 2 from there. Each kernel, from a few indexes.
TEST(VocalFilter, ShrinkingTheWindowToExactlyTheIndexMatchesThePlainFilter) {
    Random rng(13);
    for (const VocalFilter::Kernel kernel : kKernels) {
        if (!VocalFilter::KernelSupported(kernel))
            continue;
        for (const int window : {2, 100, 250, 498}) {
            SCOPED_TRACE("kernel " + std::to_string(int(kernel)) + " window " +
                         std::to_string(window));
            Comparison cmp(kernel);
            FilterParams p = CancelParams(500);
            p.bassOn = 1;
            ASSERT_TRUE(cmp.Run(p, rng.Samples(std::size_t(window / 2) * 4, -32768, 32767, false)));
            ASSERT_EQ(cmp.History().Index(), window);
            p.bassWindow = window;
            for (int block = 0; block < 3; ++block)
                ASSERT_TRUE(cmp.Run(p, rng.Samples(64 * 4, -32768, 32767, false)))
                    << "block " << block;
        }
    }
}

TEST(VocalFilter, ClearingTheRingAlsoForgetsTheRunningSums) {
    Random rng(11);
    FilterParams p = CancelParams(100);
    p.bassOn = 1;
    Comparison cmp;
    ASSERT_TRUE(cmp.Run(p, rng.Samples(1000, -32768, 32767, false)));
    cmp.Clear(); // the plain filter starts empty again too
    ASSERT_TRUE(cmp.Run(p, rng.Samples(1000, -32768, 32767, false)));
}

// An incomplete last frame is visited with the missing right sample (and a left sample
// cut short) taken as 0; only whole words below the length are written. The buffers
// have exactly length bytes, so under ASan any access beyond them fails the test.
TEST(VocalFilter, IncompleteLastFrameTouchesOnlyWholeWordsInsideTheBlock) {
    Random rng(3);
    for (std::size_t length = 1; length <= 11; ++length) {
        Comparison cmp;
        FilterParams p = CancelParams(6);
        p.bassOn = 1;
        p.volumeOn = true;
        p.volume = 1.5f;
        p.leftPanWeight = 30;
        p.rightPanWeight = 70;
        const Block in = rng.Samples(length, -32768, 32767, false);
        Block out;
        ASSERT_TRUE(cmp.Run(p, in, &out)) << "length " << length;
        if (length % 2) {
            EXPECT_EQ(out.back(), in.back()) << "length " << length;
        }
        // The incomplete frame's pair in the ring: its left word if whole, and 0.
        if (length % 4 == 0)
            continue;
        const int last = (cmp.History().Index() + 4) % 6;
        EXPECT_EQ(cmp.History().At(last), length % 4 >= 2 ? WordAt(in, length / 4 * 2) : 0)
            << "length " << length;
        EXPECT_EQ(cmp.History().At(last + 1), 0) << "length " << length;
    }
}

// A pan slider that jumps end to end can be read half-written, weights 0 and 0.
TEST(VocalFilter, WeightsSummingToZeroCountAsEqualWeights) {
    const Block in = FramesOf({{1000, 3000}, {-7, 8}});
    FilterParams zero = CancelParams();
    zero.leftPanWeight = zero.rightPanWeight = 0;
    Block out = in, centre(in.size()), bass(in.size());
    BassHistory history;
    FilterBytes(zero, history, out, centre, bass);
    Comparison cmp; // the plain filter with weights 1 and 1
    Block want;
    ASSERT_TRUE(cmp.Run(CancelParams(), in, &want));
    EXPECT_TRUE(SameWords("output", out, want));
}

// Compares a divider with `/` at both ends of its range and around multiples of the
// divisor near them, where a short form that is off by one shows first.
template <class Divider>
::testing::AssertionResult AgreesWithDivision(std::int64_t d, std::int64_t limit, Random& rng) {
    const Divider div(d, std::uint64_t(limit));
    std::vector<std::int64_t> xs = {0, 1, limit, limit - 1};
    for (std::int64_t k : {std::int64_t(1), limit / d - 1, limit / d})
        for (std::int64_t x : {k * d - 1, k * d, k * d + 1})
            if (x >= 0 && x <= limit)
                xs.push_back(x);
    for (int i = 0; i < 100; ++i)
        xs.push_back(rng.Int(0, int(std::min<std::int64_t>(limit, 2000000000))));
    for (std::int64_t x : xs)
        for (std::int64_t sx : {x, -x})
            if (div(sx) != sx / d)
                return ::testing::AssertionFailure() << sx << " / " << d << " gave " << div(sx);
    return ::testing::AssertionSuccess();
}

TEST(ExactDivider, AgreesWithDivisionAndTakesTheShortFormForEverySetting) {
    using VocalFilter::BassDivider;
    using VocalFilter::PanDivider;
    Random rng(5);
    // Every bass window with its sums' range, and every pan weight sum up to the
    // largest whose numerators fit in 32 bits.
    for (int n = 2; n <= 500; n += 2) {
        const std::int64_t limit = 32768 * (n / 2);
        EXPECT_TRUE(BassDivider(n, limit).Exact()) << n;
        ASSERT_TRUE(AgreesWithDivision<BassDivider>(n, limit, rng));
    }
    for (int d = 1; d <= 65535; d += d < 2000 ? 1 : 97) {
        const std::int64_t limit = 32768 * std::int64_t(d);
        EXPECT_TRUE(PanDivider(d, limit).Exact()) << d;
        ASSERT_TRUE(AgreesWithDivision<PanDivider>(d, limit, rng));
    }
    EXPECT_TRUE(PanDivider(65535, 32768 * 65535).Exact());
    // Beyond the proven range, or with a negative divisor, the plain division.
    for (std::int64_t d : {1000003, 40000000})
        ASSERT_TRUE(AgreesWithDivision<PanDivider>(d, 32768 * d, rng));
    EXPECT_FALSE(PanDivider(40000000, 32768 * 40000000ll).Exact());
    EXPECT_FALSE(BassDivider(500, std::uint64_t(1) << 40).Exact());
    EXPECT_FALSE(PanDivider(-3, 1000).Exact());
    EXPECT_FALSE(PanDivider(7, 0).Exact());
    EXPECT_EQ(PanDivider(-3, 0)(-10), 3);
    EXPECT_EQ(PanDivider(-3, 0)(10), -3);
}

TEST(ExactDivider, ExactOverTheWholeRangeForSomeDivisors) {
    const auto all = [](const auto& div, std::int64_t d, std::int64_t limit) {
        if (!div.Exact())
            return ::testing::AssertionFailure() << d << " has no short form";
        for (std::int64_t x = -limit; x <= limit; ++x)
            if (div(x) != x / d)
                return ::testing::AssertionFailure() << x << " / " << d << " gave " << div(x);
        return ::testing::AssertionSuccess();
    };
    for (int n : {2, 98, 500})
        EXPECT_TRUE(all(VocalFilter::BassDivider(n, 32768 * (n / 2)), n, 32768 * (n / 2)));
    for (int d : {3, 100, 641})
        EXPECT_TRUE(all(VocalFilter::PanDivider(d, 32768 * d), d, 32768 * d));
}

// ------------------------------------------------------------------ through the engine

class EngineFilter : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::int16_t> samples(4096, 0);
        WriteFile(dir.Path("in.wav"), Wav16(samples));
        WriteFile(dir.Path("in8.wav"), Wav8(std::vector<std::uint8_t>(4096, 128)));
    }

    RecordingUi ui;
    TempDir dir;
    Random rng{9};
    BassHistory history;
};

TEST_F(EngineFilter, AFreshEngineHasTheStartingSettingsAndPassesABlockUnchanged) {
    PlayFileThread engine(history);
    EXPECT_EQ(engine.GetBassWindow(), 100);
    EXPECT_EQ(engine.GetLeftPanWeight(), 1);
    EXPECT_EQ(engine.GetRightPanWeight(), 1);
    EXPECT_EQ(engine.GetLeftCancelGain(), 1.0f);
    EXPECT_EQ(engine.GetRightCancelGain(), 1.0f);
    EXPECT_EQ(engine.GetBassOn(), 0);
    EXPECT_FALSE(engine.Settings().cancelOn);
    EXPECT_FALSE(engine.Settings().volumeOn);
    EXPECT_EQ(engine.Settings().volume, 2.0f); // the volume slider's starting gain

    ASSERT_TRUE(engine.OpenWav(dir.Path("in.wav")));
    const unsigned size = engine.BufferSize();
    const Block in = rng.Samples(size, -32768, 32767, false);
    std::copy(in.begin(), in.end(), engine.OutBuffer(0));
    engine.ProcessDecodedBlock(0, size);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), engine.OutBuffer(0)));
    EXPECT_EQ(history.Index(), 0); // no stage ran
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(EngineFilter, EightBitBlocksAreWidenedBeforeFiltering) {
    const std::vector<std::uint8_t> bytes = {0, 128, 255, 1};
    WriteFile(dir.Path("four8.wav"), Wav8(bytes));
    PlayFileThread engine(history);
    ASSERT_TRUE(engine.OpenWav(dir.Path("in8.wav")));
    WavSource wav;
    ASSERT_TRUE(wav.Open(dir.Path("four8.wav"), WavSource::Geometry::Playback));
    ASSERT_EQ(wav.ReadBlock(engine.OutBuffer(0)).bytes, 8u);
    engine.ProcessDecodedBlock(0, 8);
    const Block out(engine.OutBuffer(0), engine.OutBuffer(0) + 8);
    EXPECT_EQ(WordAt(out, 0), -32768);
    EXPECT_EQ(WordAt(out, 1), 0);
    EXPECT_EQ(WordAt(out, 2), 32512);
    EXPECT_EQ(WordAt(out, 3), -32512);

    // Widened, then cancelled: (−32768, 0) and (32512, −32512) with equal weights.
    engine.SetCancelOn(true);
    wav.Rewind();
    ASSERT_EQ(wav.ReadBlock(engine.OutBuffer(0)).bytes, 8u);
    engine.ProcessDecodedBlock(0, 8);
    const Block cancelled(engine.OutBuffer(0), engine.OutBuffer(0) + 8);
    EXPECT_EQ(WordAt(cancelled, 0), -16384);
    EXPECT_EQ(WordAt(cancelled, 1), 16384);
    EXPECT_EQ(WordAt(cancelled, 2), 32512);
    EXPECT_EQ(WordAt(cancelled, 3), -32512);
}

// The engine's operations hand the filter the block's own buffers and its settings.
TEST_F(EngineFilter, EngineOperationsAgreeWithThePlainFilter) {
    PlayFileThread engine(history);
    ASSERT_TRUE(engine.OpenWav(dir.Path("in.wav")));
    engine.SetBassOn(1);
    engine.SetBassWindow(500);
    engine.SetLeftPanWeight(30);
    engine.SetRightPanWeight(70);
    engine.SetLeftCancelGain(0.75f);
    engine.SetRightCancelGain(1.25f);
    engine.SetVolume(1.5f);
    engine.SetCancelOn(true);
    engine.SetVolumeOn(true);
    const FilterParams p = engine.Settings().Snapshot();
    const unsigned size = engine.BufferSize();

    WholeWindowFilter ref;
    for (int step = 0; step < 3; ++step) {
        const int index = step + 5;
        Block in = rng.Samples(size, -32768, 32767, false);
        std::copy(in.begin(), in.end(), engine.OutBuffer(index));
        if (step == 1) {
            engine.CancelCentre(index, size);
            engine.ApplyVolume(index, size);
        } else {
            engine.ProcessDecodedBlock(index, size);
        }
        Block centre(size), bass(size);
        ref.Process(p, in, centre, bass);
        const auto got = [&](std::uint8_t* b) { return Block(b, b + size); };
        EXPECT_TRUE(SameWords("output", got(engine.OutBuffer(index)), in)) << "step " << step;
        EXPECT_TRUE(SameWords("bass", got(engine.BassBuffer(index)), bass)) << "step " << step;
        for (unsigned w = 0; w < size / 2; w += 2)
            ASSERT_EQ(WordAt(got(engine.CentreBuffer(index)), w), WordAt(centre, w));
        EXPECT_TRUE(SameRing(history, ref));
    }
    EXPECT_EQ(PlayFileThread::Clamp16(40000), 32767);
    EXPECT_EQ(PlayFileThread::Clamp16(-40000), -32768);
    EXPECT_EQ(PlayFileThread::Clamp16(-1234), -1234);
}

} // namespace
