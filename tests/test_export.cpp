/*
 * Exports small generated WAV files to a temporary directory and checks the written bytes, the
 * progress reports and the errors. Most tests go through the fixture's Export, which opens the
 * source with the export geometry and runs ExportFile with the monitor; others call those steps
 * themselves to use different settings or to stop half-way. Expected data comes from the filter
 * run directly or from values worked out by hand. The bass ring is shared state outside the
 * fixture, so it has to be cleared before a comparison.
 */
#include "BassRing.h"
#include "RecordingMonitor.h"
#include "ResultMessage.h"
#include "SoundExport.h"
#include "TestFiles.h"
#include "VocalFilter.h"
#include "VoiceRemover.h"
#include "WavSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct ExportFixture : ::testing::Test {
    void SetUp() override {
        module = ResourceModule::Load();
        ASSERT_NE(module, nullptr);
        // The ring outlives a single test, and leftovers from an earlier one would alter the first
        // bass sums.
        ClearBassRing();
    }
    void TearDown() override { ResourceModule::Free(module); }

    std::string Make(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }
    // Cancelling and bass on, with the volume stage left at its default.
    static FilterParams SaveSettings() {
        FilterParams p;
        p.nBassOn = 1;
        p.nBassWindow = 500;
        p.bCancelOn = TRUE;
        return p;
    }
    // Opens, creates and runs an export the way the save command sets it up.
    Result Export(const std::string& in, const std::string& out, bool stopFirst = false) {
        WavSource wav;
        Result opened = wav.Open(in, WavSource::Geometry::Export);
        if (!opened)
            return opened;
        // Set on each call, so a cancel left over from an earlier export does not stop this one.
        monitor.cancel = stopFirst;
        return ExportFile(wav, in, out, SaveSettings(), monitor);
    }
    // Needs the module loaded by SetUp, from which the message is made.
    std::string BoxText(const Result& r) const { return PlayerMessage(r, module).text; }
    static std::vector<std::int16_t> Noise(std::size_t count, unsigned seed = 1) {
        // A fixed seed makes a failing run repeatable, and the range covers the full 16 bits so
        // that clamping is exercised.
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(-32768, 32767);
        std::vector<std::int16_t> s(count);
        for (auto& x : s)
            x = std::int16_t(d(rng));
        return s;
    }

    RecordingMonitor monitor;
    TempDir dir;
    HINSTANCE module = nullptr;
};

TEST_F(ExportFixture, OutputLayoutIsTheCanonicalHeaderAndTheProcessedData) {
    const auto samples = Noise(2 * 30000);
    const Bytes source = Wav16(samples, 2, 32000);
    const std::string in = Make("in.wav", source);
    const std::string out = dir.Path("out.wav");
    ASSERT_TRUE(Export(in, out));

    const Bytes b = ReadFileBytes(out);
    // 60000 samples of 2 bytes after the 44 header bytes make 120044.
    ASSERT_EQ(b.size(), 44u + samples.size() * 2);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(ReadU32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(ReadU32(b, 16), 16u);
    // The format chunk is the source's first 16 format bytes for a 16-bit stereo file.
    EXPECT_TRUE(std::equal(b.begin() + 20, b.begin() + 36, source.begin() + 20));
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(ReadU32(b, 40), samples.size() * 2);

    // The data is the filter's output: compare with the same blocks through the filter.
    ClearBassRing();
    WavSource ref;
    ASSERT_TRUE(ref.Open(in, WavSource::Geometry::Export));
    Bytes expected;
    const Bytes data(source.begin() + 44, source.end());
    // The centre and bass blocks are working space for the filter; only the first block ends up in
    // the file.
    Bytes block(ref.ReadSize()), centre(ref.ReadSize()), bass(ref.ReadSize());
    for (std::size_t at = 0; at < data.size(); at += ref.ReadSize()) {
        // The last piece is shorter than a read, and just its n bytes are filtered and compared.
        const std::size_t n = std::min<std::size_t>(ref.ReadSize(), data.size() - at);
        std::copy_n(data.begin() + long(at), n, block.begin());
        VocalFilter::Process(SaveSettings(), block.data(), centre.data(), bass.data(), unsigned(n));
        expected.insert(expected.end(), block.begin(), block.begin() + long(n));
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), b.begin() + 44));
    EXPECT_EQ(monitor.percents, std::vector<int>{100}); // ten blocks, the last one short
}

TEST_F(ExportFixture, TenSecondsGiveProgressEveryTenthBlockWithPumping) {
    // 441000 frames of 4 bytes are 1764000 bytes, or 100 blocks of 17640, so a report after every
    // tenth block makes ten.
    const std::string in = Make("ten.wav", Wav16(std::vector<std::int16_t>(2 * 441000, 7)));
    ASSERT_TRUE(Export(in, dir.Path("out.wav")));
    const std::vector<int> expected = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    EXPECT_EQ(monitor.percents, expected);
}

TEST_F(ExportFixture, CancelledExportsAreShorterWellFormedFiles) {
    const auto samples = Noise(2 * 441000);
    const std::string in = Make("in.wav", Wav16(samples));

    // Stopped before the loop: exactly one processed block.
    {
        // A cancelled export still counts as a success: the file is finished with the sizes of
        // what was written.
        ASSERT_TRUE(Export(in, dir.Path("one.wav"), true));
        const ParsedWav w = ParseWav(ReadFileBytes(dir.Path("one.wav")));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.dataSize, 17640u);
        // The RIFF size is the 44-byte header less 8, plus the data: 36 + 17640 = 17676.
        EXPECT_EQ(w.riffSize, 36u + 17640u);
    }
    // Cancel pressed while the progress report lets the window run.
    {
        int reports = 0;
        monitor.onProgress = [&] {
            // The third report comes after block 30, and the export stops there with 30 * 17640 =
            // 529200 data bytes.
            if (++reports == 3)
                monitor.cancel = true;
        };
        ASSERT_TRUE(Export(in, dir.Path("three.wav")));
        // The callback refers to the local reports, so it must be gone before this scope ends.
        monitor.onProgress = nullptr;
        const Bytes b = ReadFileBytes(dir.Path("three.wav"));
        const ParsedWav w = ParseWav(b);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.dataSize, 30u * 17640u);
        EXPECT_EQ(b.size(), 44u + w.dataSize);
        EXPECT_EQ(w.riffSize, b.size() - 8);
    }
}

// The spectral method's export lines up with the source and is as long: a hard-left
// tone comes out where it went in, the centred one is gone, for files longer and
// shorter than the stage's window.
TEST_F(ExportFixture, SpectralExportKeepsTheSourcesTimeAndLength) {
    // The same settings as the save command's but for the method.
    FilterParams spectral = SaveSettings();
    spectral.nMethod = int(VoiceRemover::Method::Spectral);
    for (std::size_t frames : {std::size_t(44100), std::size_t(1000)}) {
        SCOPED_TRACE(frames);
        std::vector<std::int16_t> s(2 * frames), left(2 * frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / 44100;
            const auto side = std::int16_t(std::lround(8000 * std::sin(2 * M_PI * 1000 * t)));
            const auto mid = std::int16_t(std::lround(8000 * std::sin(2 * M_PI * 440 * t)));
            // Two tones of at most 8000 add up to 16000 at most, so the mix does not clip.
            s[2 * i] = std::int16_t(side + mid);
            s[2 * i + 1] = mid;
            // The expected result: the side tone on the left and, from the vector's initial zeros,
            // silence on the right.
            left[2 * i] = side;
        }
        const std::string in = Make("tones.wav", Wav16(s));
        WavSource wav;
        ASSERT_TRUE(wav.Open(in, WavSource::Geometry::Export));
        ASSERT_TRUE(ExportFile(wav, in, dir.Path("out.wav"), spectral, monitor));
        const ParsedWav out = ParseWav(ReadFileBytes(dir.Path("out.wav")));
        ASSERT_TRUE(out.ok);
        const auto got = Samples16(out.data);
        ASSERT_EQ(got.size(), s.size());
        // The short file is checked for its length alone, as the comparison below starts beyond
        // its end.
        if (frames < 44100)
            continue;
        double error = 0, level = 0;
        // Skips the first 8192 frames, two samples each, and then compares both channels.
        for (std::size_t i = 2 * 8192; i < got.size(); ++i) {
            error += std::pow(double(got[i]) - left[i], 2);
            level += double(s[i]) * s[i];
        }
        // The error is measured against the energy of the source mix: -35 dB allows about 1/3000
        // of it.
        EXPECT_LT(10 * std::log10(error / level), -35);
    }
}

TEST_F(ExportFixture, OddDataGetsAPadByteAndEightBitIsWidened) {
    // Seven bytes of 16-bit data: the last frame is incomplete.
    Bytes odd =
        RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16)), Chunk("data", {1, 0, 2, 0, 3, 0, 4})});
    ASSERT_TRUE(Export(Make("odd.wav", odd), dir.Path("odd-out.wav")));
    Bytes b = ReadFileBytes(dir.Path("odd-out.wav"));
    // The size field holds the 7 real bytes, while the file and its RIFF size also count the pad
    // byte: 52 and 44.
    EXPECT_EQ(ReadU32(b, 40), 7u);
    EXPECT_EQ(b.size(), 44u + 8u);
    EXPECT_EQ(ReadU32(b, 4), b.size() - 8);

    // 8-bit: the output is 16-bit, twice as long, with the processed block format.
    const std::string in8 = Make("8.wav", Wav8({0, 255, 128, 128, 200, 10}));
    WavSource wav8;
    ASSERT_TRUE(wav8.Open(in8, WavSource::Geometry::Export));
    // Both stages off: pure widening.
    ASSERT_TRUE(ExportFile(wav8, in8, dir.Path("8-out.wav"), FilterParams{}, monitor));
    const ParsedWav w = ParseWav(ReadFileBytes(dir.Path("8-out.wav")));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(ReadU16(w.fmt, 14), 16);
    // Two 16-bit channels make a frame of 4 bytes, hence 22050 * 4 = 88200 bytes a second.
    EXPECT_EQ(ReadU16(w.fmt, 12), 4);
    EXPECT_EQ(ReadU32(w.fmt, 8), 22050u * 4);
    // Each value is (v - 128) * 256: 255 becomes 127 * 256 = 32512 and 10 becomes -118 * 256 =
    // -30208.
    EXPECT_EQ(Samples16(w.data), (std::vector<std::int16_t>{-32768, 32512, 0, 0, 18432, -30208}));
}

TEST_F(ExportFixture, AnOutputThatCannotBeCreatedIsReportedAndNothingRuns) {
    const std::string in = Make("in.wav", Wav16(Noise(2000)));
    // The directory is never made, so opening the output fails with the system's own error text.
    const std::string out = dir.Path("missing-dir/out.wav");
    WavSource wav;
    ASSERT_TRUE(wav.Open(in, WavSource::Geometry::Export));
    // Uses SoundExport directly, because the test needs to go on to Run after the failed creation.
    SoundExport job;
    const Result created = job.CreateOutputFile(out, in, wav);
    EXPECT_EQ(created.kind, ErrorKind::CannotCreate);
    const ResultMessage box = PlayerMessage(created, module);
    EXPECT_NE(box.text.find(out), std::string::npos);
    EXPECT_NE(box.text.find("No such file or directory"), std::string::npos);
    EXPECT_EQ(box.caption, "Tovik Karaphon");

    // Running the loop anyway (as a dialog that ignores the result would) reads
    // nothing and reports nothing.
    EXPECT_FALSE(job.Run(wav, SaveSettings(), monitor));
    // An untouched read position shows that the loop did not consume any of the source.
    EXPECT_EQ(wav.ReadPosition(), 0);
    EXPECT_TRUE(monitor.percents.empty());
}

TEST_F(ExportFixture, ExportingOntoTheSourceIsRefusedBeforeAnythingIsWritten) {
    const Bytes source = Wav16(Noise(4000));
    const std::string in = Make("song.wav", source);
    // The same file through another spelling of its path.
    const Result r = Export(in, dir.Path("./song.wav"));
    // The path contains an extra "./", so comparing the two strings would not find them equal.
    EXPECT_EQ(r.kind, ErrorKind::OutputIsSource);
    EXPECT_NE(BoxText(r).find("song.wav"), std::string::npos);
    // Creating the output would have truncated the song, so its bytes are compared with the
    // original.
    EXPECT_EQ(ReadFileBytes(in), source);
}

TEST_F(ExportFixture, AWriteFailureIsReportedAndTheBrokenFileRemoved) {
    // The source is written before the limit applies; its 1764000 data bytes are far more than the
    // 200000 allowed.
    const std::string in = Make("in.wav", Wav16(Noise(2 * 441000)));
    const std::string out = dir.Path("out.wav");
    // A file-size limit makes the writes fail part-way, as a full disk would.
    auto exportUnderLimit = [&] {
        // By default this signal ends the process; ignored, it lets the write fail with an error
        // that the export can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{200000, 200000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const Result r = Export(in, out);
        const std::string text = BoxText(r);
        // The message must name both the output file and the system's reason.
        const bool told = r.kind == ErrorKind::CannotWrite && text.find(out) != std::string::npos &&
                          text.find("File too large") != std::string::npos;
        const bool removed = !std::filesystem::exists(out);
        // _exit: the child ends here without the fixture's tear-down.
        _exit(told && removed ? 0 : 1);
    };
    // The lambda runs in a child process, so the limit and the ignored signal do not reach the
    // other tests; exit code 0 carries both checks back.
    EXPECT_EXIT(exportUnderLimit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
