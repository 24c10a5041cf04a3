#include "engine/BassHistory.h"
#include "engine/SoundExport.h"
#include "engine/VocalFilter.h"
#include "engine/VoiceRemover.h"
#include "media/OpenAudioSource.h"
#include "media/WavSource.h"
#include "tests/support/RecordingMonitor.h"
#include "tests/support/TestFiles.h"
#include "texts/ResultMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct ExportFixture : ::testing::Test {
    std::string Make(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }
    static FilterParams SaveSettings() {
        FilterParams p;
        p.bassOn = 1;
        p.bassWindow = 500;
        p.cancelOn = true;
        return p;
    }
    // Opens, creates and runs an export the way the save command sets it up.
    Result Export(const std::string& in, const std::string& out, bool stopFirst = false) {
        WavSource wav;
        Result opened = wav.Open(in, WavSource::Geometry::Export);
        if (!opened)
            return opened;
        monitor.cancel = stopFirst;
        BassHistory history;
        return ExportFile(wav, in, out, SaveSettings(), history, monitor);
    }
    std::string BoxText(const Result& r) const { return PlayerMessage(r).text; }
    static std::vector<std::int16_t> Noise(std::size_t count, unsigned seed = 1) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(-32768, 32767);
        std::vector<std::int16_t> s(count);
        for (auto& x : s)
            x = std::int16_t(d(rng));
        return s;
    }

    RecordingMonitor monitor;
    TempDir dir;
};

TEST_F(ExportFixture, OutputLayoutIsTheCanonicalHeaderAndTheProcessedData) {
    const auto samples = Noise(2 * 30000);
    const Bytes source = Wav16(samples, 2, 32000);
    const std::string in = Make("in.wav", source);
    const std::string out = dir.Path("out.wav");
    ASSERT_TRUE(Export(in, out));

    const Bytes b = ReadFileBytes(out);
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
    BassHistory history;
    WavSource ref;
    ASSERT_TRUE(ref.Open(in, WavSource::Geometry::Export));
    Bytes expected;
    const Bytes data(source.begin() + 44, source.end());
    Bytes block(ref.ReadSize()), centre(ref.ReadSize()), bass(ref.ReadSize());
    for (std::size_t at = 0; at < data.size(); at += ref.ReadSize()) {
        const std::size_t n = std::min<std::size_t>(ref.ReadSize(), data.size() - at);
        std::copy_n(data.begin() + long(at), n, block.begin());
        VocalFilter::Process(SaveSettings(), history, reinterpret_cast<std::int16_t*>(block.data()),
                             reinterpret_cast<std::int16_t*>(centre.data()),
                             reinterpret_cast<std::int16_t*>(bass.data()), unsigned(n / 4));
        expected.insert(expected.end(), block.begin(), block.begin() + long(n));
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), b.begin() + 44));
    EXPECT_EQ(monitor.percents, std::vector<int>{100}); // ten blocks, the last one short
}

TEST_F(ExportFixture, TenSecondsGiveProgressEveryTenthBlockWithPumping) {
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
        ASSERT_TRUE(Export(in, dir.Path("one.wav"), true));
        const ParsedWav w = ParseWav(ReadFileBytes(dir.Path("one.wav")));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.dataSize, 17640u);
        EXPECT_EQ(w.riffSize, 36u + 17640u);
    }
    // Cancel pressed while the progress report lets the window run.
    {
        int reports = 0;
        monitor.onProgress = [&] {
            if (++reports == 3)
                monitor.cancel = true;
        };
        ASSERT_TRUE(Export(in, dir.Path("three.wav")));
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
    FilterParams spectral = SaveSettings();
    spectral.method = int(VoiceRemover::Method::Spectral);
    for (std::size_t frames : {std::size_t(44100), std::size_t(1000)}) {
        SCOPED_TRACE(frames);
        std::vector<std::int16_t> s(2 * frames), left(2 * frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / 44100;
            const auto side = std::int16_t(std::lround(8000 * std::sin(2 * M_PI * 1000 * t)));
            const auto mid = std::int16_t(std::lround(8000 * std::sin(2 * M_PI * 440 * t)));
            s[2 * i] = std::int16_t(side + mid);
            s[2 * i + 1] = mid;
            left[2 * i] = side;
        }
        const std::string in = Make("tones.wav", Wav16(s));
        WavSource wav;
        ASSERT_TRUE(wav.Open(in, WavSource::Geometry::Export));
        BassHistory history;
        ASSERT_TRUE(ExportFile(wav, in, dir.Path("out.wav"), spectral, history, monitor));
        const ParsedWav out = ParseWav(ReadFileBytes(dir.Path("out.wav")));
        ASSERT_TRUE(out.ok);
        const auto got = Samples16(out.data);
        ASSERT_EQ(got.size(), s.size());
        if (frames < 44100)
            continue;
        double error = 0, level = 0;
        for (std::size_t i = 2 * 8192; i < got.size(); ++i) {
            error += std::pow(double(got[i]) - left[i], 2);
            level += double(s[i]) * s[i];
        }
        EXPECT_LT(10 * std::log10(error / level), -35);
    }
}

TEST_F(ExportFixture, AnIncompleteLastFrameIsLeftOutAndEightBitIsWidened) {
    // Five to seven bytes of 16-bit data, and 8-bit data of an odd length: only the
    // whole first frame is sound.
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"16-bit, 5 bytes",
         RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16)), Chunk("data", {1, 0, 2, 0, 3})})},
        {"16-bit, 6 bytes",
         RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16)), Chunk("data", {1, 0, 2, 0, 3, 0})})},
        {"16-bit, 7 bytes",
         RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16)), Chunk("data", {1, 0, 2, 0, 3, 0, 4})})},
        {"8-bit, 3 bytes",
         RiffWave({Chunk("fmt ", PcmFormat(2, 22050, 8)), Chunk("data", {129, 130, 7})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Export(Make("odd.wav", c.file), dir.Path("odd-out.wav")));
        const Bytes b = ReadFileBytes(dir.Path("odd-out.wav"));
        EXPECT_EQ(ReadU32(b, 40), 4u);
        EXPECT_EQ(b.size(), 44u + 4u);
        EXPECT_EQ(ReadU32(b, 4), b.size() - 8);
    }

    // 8-bit: the output is 16-bit, twice as long, with the processed block format.
    const std::string in8 = Make("8.wav", Wav8({0, 255, 128, 128, 200, 10}));
    WavSource wav8;
    ASSERT_TRUE(wav8.Open(in8, WavSource::Geometry::Export));
    // Both stages off: pure widening.
    BassHistory history;
    ASSERT_TRUE(ExportFile(wav8, in8, dir.Path("8-out.wav"), FilterParams{}, history, monitor));
    const ParsedWav w = ParseWav(ReadFileBytes(dir.Path("8-out.wav")));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(ReadU16(w.fmt, 14), 16);
    EXPECT_EQ(ReadU16(w.fmt, 12), 4);
    EXPECT_EQ(ReadU32(w.fmt, 8), 22050u * 4);
    EXPECT_EQ(Samples16(w.data), (std::vector<std::int16_t>{-32768, 32512, 0, 0, 18432, -30208}));
}

TEST_F(ExportFixture, AnOutputThatCannotBeCreatedIsReportedAndNothingRuns) {
    const std::string in = Make("in.wav", Wav16(Noise(2000)));
    const std::string out = dir.Path("missing-dir/out.wav");
    WavSource wav;
    ASSERT_TRUE(wav.Open(in, WavSource::Geometry::Export));
    SoundExport job;
    const Result created = job.CreateOutputFile(out, in, wav);
    EXPECT_EQ(created.kind, ErrorKind::CannotCreate);
    const ResultMessage box = PlayerMessage(created);
    EXPECT_NE(box.text.find(out), std::string::npos);
    EXPECT_NE(box.text.find("No such file or directory"), std::string::npos);
    EXPECT_EQ(box.caption, "Tovik Karaphon");

    // Running the loop anyway (as a dialog that ignores the result would) reads
    // nothing and reports nothing.
    BassHistory history;
    EXPECT_FALSE(job.Run(wav, SaveSettings(), history, monitor));
    EXPECT_EQ(wav.ReadPosition(), 0);
    EXPECT_TRUE(monitor.percents.empty());
}

TEST_F(ExportFixture, ExportingOntoTheSourceIsRefusedBeforeAnythingIsWritten) {
    const Bytes source = Wav16(Noise(4000));
    const std::string in = Make("song.wav", source);
    // The same file through another spelling of its path.
    const Result r = Export(in, dir.Path("./song.wav"));
    EXPECT_EQ(r.kind, ErrorKind::OutputIsSource);
    EXPECT_NE(BoxText(r).find("song.wav"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(in), source);
}

TEST_F(ExportFixture, AWriteFailureIsReportedAndTheBrokenFileRemoved) {
    const std::string in = Make("in.wav", Wav16(Noise(2 * 441000)));
    const std::string out = dir.Path("out.wav");
    // A file-size limit makes the writes fail part-way, as a full disk would.
    auto exportUnderLimit = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{200000, 200000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const Result r = Export(in, out);
        const std::string text = BoxText(r);
        const bool told = r.kind == ErrorKind::CannotWrite && text.find(out) != std::string::npos &&
                          text.find("File too large") != std::string::npos;
        const bool removed = !std::filesystem::exists(out);
        // _exit: the child ends here without the fixture's tear-down.
        _exit(told && removed ? 0 : 1);
    };
    EXPECT_EXIT(exportUnderLimit(), ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// A source that ends after `blocks` blocks of sound: by a failed read (with or
// without the decoder's words), or drained, as an MP3 whose frames give nothing does.
class EndingSource final : public AudioSource {
public:
    EndingSource(int blocks, int error, const char* reason, bool mustDecode)
        : m_blocks(blocks), m_error(error), m_reason(reason), m_mustDecode(mustDecode) {}
    BlockRead ReadBlock(std::uint8_t* out) override {
        BlockRead b;
        if (m_reads++ == m_blocks) {
            b.error = m_error;
            b.reason = m_reason;
            b.last = b.drained = true;
            return b;
        }
        std::memset(out, 1, kBlock);
        b.bytes = kBlock;
        return b;
    }
    std::int64_t Seek(std::int64_t pos) override { return pos; }
    void Rewind() override {}
    std::int64_t Position() const override { return m_reads * kBlock; }
    std::int64_t Length() const override { return 100 * kBlock; }
    double BytesPerSecond() const override { return 176400; }
    std::int64_t FramesAt(std::int64_t pos) const override { return pos / 4; }
    PositionUnit Unit() const override { return PositionUnit::DataBytes; }
    bool PositionIsReadAhead() const override { return false; }
    AudioFormat Format() const override { return {2, 44100}; }
    unsigned BlockSize() const override { return kBlock; }
    bool MustDecodeSound() const override { return m_mustDecode; }

private:
    static constexpr unsigned kBlock = 4096;
    int m_blocks;
    int m_error;
    const char* m_reason;
    bool m_mustDecode;
    int m_reads = 0;
};

} // namespace

TEST_F(ExportFixture, AFailedReadEndsTheExportAsAFailureAndRemovesTheOutput) {
    // Its third read fails, as a flaky drive's would.
    EndingSource source(2, EIO, nullptr, false);
    BassHistory history;
    const std::string out = dir.Path("out.wav");
    const Result r = ExportFile(source, "", out, SaveSettings(), history, monitor);
    EXPECT_EQ(r.kind, ErrorKind::ReadFailed);
    EXPECT_EQ(r.reason, std::strerror(EIO));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(ReasonText(r), "read failed: " + std::string(std::strerror(EIO)));
}

// A WAV file cut short of its data chunk: what is there is written, and the result
// carries a warning for the player's box.
TEST_F(ExportFixture, ASourceThatEndsEarlyIsWrittenWithAWarning) {
    Bytes file = Wav16(Noise(2 * 44100));     // one second
    file.resize(file.size() - 17640 * 2 - 2); // 0.2 s and half a frame short
    const std::string in = Make("cut.wav", file);
    const Result r = Export(in, dir.Path("out.wav"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r.warning, "the file ended 0.2 s (35282 bytes) before the end its header announced");
    const ParsedWav w = ParseWav(ReadFileBytes(dir.Path("out.wav")));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.dataSize, 176400u - 35284u);
    Result named = r;
    named.path = in;
    const ResultMessage box = PlayerWarning(named);
    EXPECT_TRUE(box.shown);
    EXPECT_NE(box.text.find(in), std::string::npos);
    EXPECT_NE(box.text.find("35282 bytes"), std::string::npos);
    // A whole file has nothing to warn about.
    const Result whole = Export(Make("whole.wav", Wav16(Noise(2000))), dir.Path("w.wav"));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole.warning.empty());
}

// The spectral method fails where the classic one does, with the same reason: the
// decoder's own words, errno's text without them, and a source that must give sound
// and gave none is refused rather than written as an empty file.
TEST_F(ExportFixture, BothMethodsFailAlikeWithTheSourcesOwnReason) {
    const struct {
        const char* name;
        int blocks, error;
        const char* reason;
        bool mustDecode;
        ErrorKind kind;
        std::string text;
    } cases[] = {
        {"decoder's words", 2, EIO, "Invalid data found when processing input", false,
         ErrorKind::ReadFailed, "Invalid data found when processing input"},
        {"errno only", 2, EIO, nullptr, false, ErrorKind::ReadFailed, std::strerror(EIO)},
        {"nothing decoded", 0, 0, nullptr, true, ErrorKind::NothingDecoded, ""},
        {"nothing at all, no sound owed", 0, 0, nullptr, false, ErrorKind::None, ""},
    };
    for (const auto& c : cases) {
        for (int method :
             {int(VoiceRemover::Method::Classic), int(VoiceRemover::Method::Spectral)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", method " << method);
            EndingSource source(c.blocks, c.error, c.reason, c.mustDecode);
            FilterParams settings = SaveSettings();
            settings.method = method;
            BassHistory history;
            const std::string out = dir.Path("out.wav");
            const Result r = ExportFile(source, "", out, settings, history, monitor);
            EXPECT_EQ(r.kind, c.kind);
            EXPECT_EQ(r.reason, c.text);
            EXPECT_EQ(std::filesystem::exists(out), c.kind == ErrorKind::None);
            std::filesystem::remove(out);
        }
    }
}

// Every WAV file that ends before its header says, whoever decodes it and wherever the
// cut falls (inside a frame or on a frame's edge), is written as far as it goes, with
// the warning.
TEST_F(ExportFixture, EveryWavCutShortIsWrittenAsFarAsItGoesWithAWarning) {
    const struct {
        const char* name;
        const char* encode;
        unsigned frameBytes; // in the file
        unsigned outChannels;
    } codings[] = {
        {"16-bit stereo", "-c:a pcm_s16le -ac 2", 4, 2},
        {"8-bit stereo", "-c:a pcm_u8 -ac 2", 2, 2},
        {"16-bit mono", "-c:a pcm_s16le -ac 1", 2, 1},
        {"24-bit stereo", "-c:a pcm_s24le -ac 2", 6, 2},
        {"32-bit stereo", "-c:a pcm_s32le -ac 2", 8, 2},
        {"float stereo", "-c:a pcm_f32le -ac 2", 8, 2},
        {"double mono", "-c:a pcm_f64le -ac 1", 8, 1},
        {"24-bit 5.1", "-c:a pcm_s24le -ac 6", 18, 2},
        {"16-bit 5.1", "-c:a pcm_s16le -ac 6", 12, 2},
        {"RF64 16-bit stereo", "-c:a pcm_s16le -ac 2 -rf64 always", 4, 2},
    };
    constexpr unsigned kFrames = 8820; // 0.2 s
    for (const auto& c : codings) {
        SCOPED_TRACE(c.name);
        const std::string whole = dir.Path("whole.wav");
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=r=44100:d=0.2 "
                               "-fflags +bitexact -flags:a +bitexact " +
                               std::string(c.encode) + " -f wav '" + whole + "'")
                                  .c_str()),
                  0);
        const Bytes file = ReadFileBytes(whole);
        std::size_t dataAt = 12;
        while (dataAt + 8 <= file.size() && std::memcmp(&file[dataAt], "data", 4) != 0)
            dataAt += 8 + ReadU32(file, dataAt + 4) + (ReadU32(file, dataAt + 4) & 1);
        dataAt += 8;
        ASSERT_EQ(file.size(), dataAt + kFrames * c.frameBytes);
        // Cuts on frame edges (one frame short, many frames short) and at every byte of
        // a frame.
        std::vector<std::size_t> cuts = {c.frameBytes, 1000 * c.frameBytes};
        for (unsigned k = 1; k < c.frameBytes; ++k)
            cuts.push_back(100 * c.frameBytes + k);
        for (const std::size_t cut : cuts) {
            SCOPED_TRACE(cut);
            const std::string in = Make("cut.wav", Bytes(file.begin(), file.end() - long(cut)));
            std::unique_ptr<AudioSource> source;
            ASSERT_TRUE(OpenAudioSource(in, SourceUse::Export, source));
            BassHistory history;
            const std::string out = dir.Path("out.wav");
            const Result r = ExportFile(*source, in, out, SaveSettings(), history, monitor);
            ASSERT_TRUE(r) << r.reason;
            EXPECT_NE(r.warning.find("before the end its header announced"), std::string::npos)
                << "warning: " << r.warning;
            const ParsedWav w = ParseWav(ReadFileBytes(out));
            ASSERT_TRUE(w.ok);
            const std::size_t frames = (kFrames * c.frameBytes - cut) / c.frameBytes;
            EXPECT_EQ(w.dataSize, frames * c.outChannels * 2);
        }
    }
}
