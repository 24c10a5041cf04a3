// The time of a place in an MP3 file: through the Xing table of a VBR file made by
// lame (a quiet half and a loud half, so the bit rate varies a lot), against every
// frame's true start found by walking the frames here; by the bit rate for a CBR
// file and a VBR file without a table; through a VBRI table built byte by byte; and
// exactly, as the MP3 source gives it by walking the frames itself.
#include "media/Mp3Source.h"
#include "media/Mp3Toc.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

constexpr unsigned kRate = 44100;

// Five seconds of near silence, then five of loud noise.
std::string MakeSong(const TempDir& dir, const std::string& name, const std::string& lameArgs) {
    std::vector<std::int16_t> samples;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-20000, 20000);
    for (unsigned i = 0; i < 10 * kRate; ++i) {
        const auto v = std::int16_t(i < 5 * kRate ? 0 : noise(rng));
        samples.push_back(v);
        samples.push_back(std::int16_t(-v));
    }
    const std::string wav = dir.Path(name + ".wav");
    WriteFile(wav, Wav16(samples));
    const std::string mp3 = dir.Path(name);
    const std::string cmd = "lame --quiet " + lameArgs + " '" + wav + "' '" + mp3 + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return mp3;
}

// The byte at which each audio frame starts (MPEG-1 Layer III, no ID3 tag).
std::vector<std::size_t> FrameStarts(const Bytes& file) {
    static const unsigned kbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                      112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (at + 4 <= file.size() && file[at] == 0xFF && (file[at + 1] & 0xE0) == 0xE0) {
        starts.push_back(at);
        const unsigned bitrate = kbps[file[at + 2] >> 4];
        const unsigned padding = (file[at + 2] >> 1) & 1;
        if (bitrate == 0)
            break;
        at += 144000 * bitrate / kRate + padding;
    }
    return starts;
}

Mp3Toc TocOf(const Bytes& file) {
    Mp3Toc toc;
    toc.Parse(file.data(), std::min(file.size(), Mp3Toc::kHeadBytes), 0, std::int64_t(file.size()));
    return toc;
}

// lame's encoder delay (576 frames) and the decoder's (529), which the decoder drops
// from the start of the stream by lame's tag.
constexpr double kLameDelay = 576 + 529;

// The largest error, in ms, of the time of every frame's start (frame 0 being the
// header frame, frame k + 1 the k-th frame of sound, whose sound is the song's from
// k * 1152 less the delay).
double WorstErrorMs(const Mp3Toc& toc, const std::vector<std::size_t>& starts, bool headerFrame) {
    double worst = 0;
    for (std::size_t k = headerFrame ? 1 : 0; k < starts.size(); ++k) {
        const double truth = std::max(0.0, double(k - (headerFrame ? 1 : 0)) * 1152 - toc.Delay());
        const double got = double(toc.FramesAt(std::int64_t(starts[k])));
        worst = std::max(worst, std::abs(got - truth) * 1000 / kRate);
    }
    return worst;
}

TEST(Mp3Toc, VbrTableOfContentsMapsBytesToTime) {
    TempDir dir;
    const Bytes vbr = ReadFileBytes(MakeSong(dir, "vbr.mp3", "-V 2"));
    const std::vector<std::size_t> starts = FrameStarts(vbr);
    ASSERT_GT(starts.size(), 300u);
    const Mp3Toc toc = TocOf(vbr);
    ASSERT_TRUE(toc.IsValid());
    ASSERT_TRUE(toc.HasToc());
    EXPECT_EQ(toc.SampleRate(), kRate);
    EXPECT_EQ(toc.Delay(), kLameDelay);
    EXPECT_NEAR(double(toc.TotalFrames()), double(starts.size() - 1) * 1152, 1152);
    const double worst = WorstErrorMs(toc, starts, true);
    // The table gives bytes in 256ths of the file: in the quiet half, where frames
    // are small, one 256th is about 200 ms of this song.
    EXPECT_LT(worst, 220) << "worst error " << worst << " ms";

    // The first frame's bit rate alone is off by seconds in such a file.
    Bytes untagged = vbr;
    const std::size_t payload = 4 + 32;
    std::copy_n("XXXX", 4, untagged.begin() + long(payload));
    const Mp3Toc estimate = TocOf(untagged);
    ASSERT_TRUE(estimate.IsValid());
    EXPECT_FALSE(estimate.HasToc());
    EXPECT_GT(WorstErrorMs(estimate, starts, true), 5 * worst);
}

TEST(Mp3Toc, CbrTimeFromTheBitRate) {
    TempDir dir;
    const Bytes cbr = ReadFileBytes(MakeSong(dir, "cbr.mp3", "-b 128"));
    const std::vector<std::size_t> starts = FrameStarts(cbr);
    const Mp3Toc toc = TocOf(cbr);
    ASSERT_TRUE(toc.IsValid());
    EXPECT_FALSE(toc.HasToc()); // an "Info" header: its table is coarser than the bit rate
    EXPECT_EQ(toc.Delay(), kLameDelay);
    // Every frame's start exactly, and a place inside a frame is the next frame's.
    EXPECT_LT(WorstErrorMs(toc, starts, true), 0.5);
    EXPECT_EQ(toc.FramesAt(std::int64_t(starts[10]) + 5), 10 * 1152 - kLameDelay);
    EXPECT_EQ(toc.FramesAt(-5), 0);
}

TEST(Mp3Toc, VbriTableAndRefusals) {
    // One MPEG-1 frame header (128 kbit/s, 44.1 kHz, stereo) with a VBRI header
    // describing 100 frames in 4 shares: three small and one large.
    Bytes frame(Mp3Toc::kHeadBytes, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0x00;
    const std::uint8_t vbri[] = {'V', 'B', 'R',  'I',  0, 1,   0,    0,
                                 0,   50,                                // version, delay, quality
                                 0,   0,   0x27, 0x10,                   // 10000 bytes
                                 0,   0,   0,    100,                    // 100 frames
                                 0,   4,   0,    10,   0, 2,   0,    25, // 4 entries, x10, 2 bytes
                                 0,   100, 0,    100,  0, 100, 0x02, 0xBC}; // 100, 100, 100, 700
    std::copy(std::begin(vbri), std::end(vbri), frame.begin() + 36);
    Mp3Toc toc;
    toc.Parse(frame.data(), frame.size(), 1000, 1000 + 10000);
    ASSERT_TRUE(toc.HasToc());
    EXPECT_EQ(toc.TotalFrames(), 100 * 1152);
    // 1000 bytes per share for the first three quarters of the frames, then 7000.
    const std::pair<std::int64_t, double> cases[] = {
        {1000, 0}, {1000 + 1000, 25}, {1000 + 3000, 75}, {1000 + 6500, 87.5}, {11000, 100}};
    for (const auto& [pos, frames] : cases)
        EXPECT_NEAR(double(toc.FramesAt(pos)), frames * 1152, 1152) << pos;

    for (const std::uint8_t second : {0xFD /* Layer I */, 0xEB /* reserved version */}) {
        frame[1] = second;
        toc.Parse(frame.data(), frame.size(), 0, 1000);
        EXPECT_FALSE(toc.IsValid());
        EXPECT_EQ(toc.FramesAt(500), 0);
    }
    toc.Parse(frame.data(), 3, 0, 1000);
    EXPECT_FALSE(toc.IsValid());
}

TEST(Mp3Source, TimeOfAPlaceIsExactInAVbrFileBehindATag) {
    TempDir dir;
    const Bytes vbr = ReadFileBytes(MakeSong(dir, "vbr.mp3", "-V 2"));
    const std::vector<std::size_t> starts = FrameStarts(vbr);
    // An ID3v2 tag of 1000 bytes in front.
    // (Made at its full size at once: GCC 12 at -O3 takes the growing of a short
    // vector for a copy past its end, a false -Warray-bounds.)
    Bytes tagged(10 + 1000 + vbr.size(), 0);
    const std::uint8_t header[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 7, 104};
    std::copy(std::begin(header), std::end(header), tagged.begin());
    std::copy(vbr.begin(), vbr.end(), tagged.begin() + 10 + 1000);
    const std::string path = dir.Path("tagged.mp3");
    WriteFile(path, tagged);
    Mp3Source source;
    ASSERT_TRUE(source.Open(path));
    // Asked out of order, as seeks come: the end first, then back and forth.
    const std::size_t last = starts.size() - 1;
    for (const std::size_t k : {last, std::size_t(1), last / 2, std::size_t(2), last - 1}) {
        const std::int64_t at = std::int64_t(starts[k]) + 1010;
        const auto sound = std::int64_t(k - 1) * 1152 - std::int64_t(kLameDelay);
        EXPECT_EQ(source.FramesAt(at), std::max<std::int64_t>(0, sound)) << k;
        // Inside a frame: the decoder starts with the next one.
        if (k < last) {
            EXPECT_EQ(source.FramesAt(at + 7), sound + 1152) << k;
        }
    }
    EXPECT_EQ(source.FramesAt(0), 0);
}

// A place sought by time is the start of the frame whose sound holds that time, and
// the length is every frame's sound: from the header frame's count, or without a
// header frame from walking the frames.
TEST(Mp3Source, SoughtTimesStartTheirFramesAndTheLengthCountsEveryFrame) {
    TempDir dir;
    for (const bool header : {true, false}) {
        SCOPED_TRACE(header ? "header frame" : "no header frame");
        const std::string path = MakeSong(dir, "vbr.mp3", header ? "-V 2" : "-V 2 -t");
        const std::vector<std::size_t> starts = FrameStarts(ReadFileBytes(path));
        Mp3Source source;
        ASSERT_TRUE(source.Open(path));
        // Without lame's tag nothing says the delay: the decoder's sound starts at 0.
        const std::size_t first = header ? 1 : 0;
        const std::int64_t delay = header ? std::int64_t(kLameDelay) : 0;
        const auto sound = std::int64_t(starts.size() - first);
        EXPECT_EQ(source.LengthFrames(), sound * 1152 - delay);
        const std::size_t last = starts.size() - 1;
        for (const std::size_t k : {last, first + 2, last / 2, first + 1, last - 3}) {
            const std::int64_t begins = std::int64_t(k - first) * 1152 - delay;
            for (const std::int64_t at : {begins, begins + 1151}) {
                if (at < 0)
                    continue;
                EXPECT_EQ(source.PositionOfFrame(at), std::int64_t(starts[k])) << k << " " << at;
                EXPECT_EQ(source.FramesAt(source.PositionOfFrame(at)), begins) << k;
            }
        }
        EXPECT_EQ(source.PositionOfFrame(0), 0);
    }
}

} // namespace
