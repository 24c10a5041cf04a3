#include "BassRing.h"
#include "CPlayFileThread.h"
#include "EngineMessages.h"
#include "RecordingUi.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {

HWND const kProgressWnd = reinterpret_cast<HWND>(0x2000);

struct ExportFixture : ::testing::Test {
    void SetUp() override {
        module = ResourceModule::Load();
        ASSERT_NE(module, nullptr);
        ClearBassRing();
    }
    void TearDown() override { ResourceModule::Free(module); }

    std::string Make(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }
    // Opens, creates and runs an export the way the save command sets it up.
    BOOL Export(CPlayFileThread& e, const std::string& in, const std::string& out,
                bool stopFirst = false) {
        e.SetResourceModule(module);
        if (!e.OpenWavForExport(in))
            return FALSE;
        if (!e.CreateOutputFile(out))
            return FALSE;
        e.SetBassOn(1);
        e.SetBassWindow(500);
        e.m_settings.bCancelOn = TRUE;
        e.m_bExportRun = stopFirst ? FALSE : TRUE;
        e.m_hProgressWnd = kProgressWnd;
        return e.ExportWav();
    }
    static std::vector<std::int16_t> Noise(std::size_t count, unsigned seed = 1) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(-32768, 32767);
        std::vector<std::int16_t> s(count);
        for (auto& x : s)
            x = std::int16_t(d(rng));
        return s;
    }

    RecordingUi ui;
    TempDir dir;
    HINSTANCE module = nullptr;
};

TEST_F(ExportFixture, OutputLayoutIsTheCanonicalHeaderAndTheProcessedData) {
    const auto samples = Noise(2 * 30000);
    const Bytes source = Wav16(samples, 2, 32000);
    const std::string in = Make("in.wav", source);
    const std::string out = dir.Path("out.wav");
    CPlayFileThread e;
    ASSERT_TRUE(Export(e, in, out));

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
    ClearBassRing();
    CPlayFileThread ref;
    ref.SetResourceModule(module);
    ASSERT_TRUE(ref.OpenWavForExport(in));
    ref.SetBassOn(1);
    ref.SetBassWindow(500);
    ref.m_settings.bCancelOn = TRUE;
    Bytes expected;
    const Bytes data(source.begin() + 44, source.end());
    for (std::size_t at = 0; at < data.size(); at += ref.ReadSize()) {
        const std::size_t n = std::min<std::size_t>(ref.ReadSize(), data.size() - at);
        std::copy_n(data.begin() + long(at), n, ref.ReadBuffer(0));
        ref.ProcessWavBlock(0, unsigned(n));
        expected.insert(expected.end(), ref.OutBuffer(0), ref.OutBuffer(0) + n);
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), b.begin() + 44));
    EXPECT_FALSE(e.m_bOpen); // the WAV export closes its source

    const auto timers = ui.Timers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].window, kProgressWnd);
    EXPECT_EQ(timers[0].id, IDT_EXPORT_FINISH);
    EXPECT_EQ(timers[0].ms, 500u);
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(ExportFixture, TenSecondsGiveProgressEveryTenthBlockWithPumping) {
    const std::string in = Make("ten.wav", Wav16(std::vector<std::int16_t>(2 * 441000, 7)));
    CPlayFileThread e;
    ASSERT_TRUE(Export(e, in, dir.Path("out.wav")));
    const auto posts = ui.PostsOf(UM_EXPORT_PROGRESS);
    ASSERT_EQ(posts.size(), 10u);
    for (std::size_t i = 0; i < posts.size(); ++i) {
        EXPECT_EQ(posts[i].window, kProgressWnd);
        EXPECT_EQ(posts[i].wParam, 10 * (i + 1));
        EXPECT_EQ(posts[i].lParam, 0);
    }
    EXPECT_EQ(ui.pumps(), 10);
}

TEST_F(ExportFixture, CancelledExportsAreShorterWellFormedFiles) {
    const auto samples = Noise(2 * 441000);
    const std::string in = Make("in.wav", Wav16(samples));

    // Stopped before the loop: exactly one processed block.
    {
        CPlayFileThread e;
        ASSERT_TRUE(Export(e, in, dir.Path("one.wav"), true));
        const ParsedWav w = ParseWav(ReadFileBytes(dir.Path("one.wav")));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.dataSize, 17640u);
        EXPECT_EQ(w.riffSize, 36u + 17640u);
    }
    // Cancel pressed while the progress window pumps its messages.
    {
        CPlayFileThread e;
        int pumps = 0;
        ui.onPump = [&] {
            if (++pumps == 3)
                e.m_bExportRun = FALSE;
        };
        ASSERT_TRUE(Export(e, in, dir.Path("three.wav")));
        ui.onPump = nullptr;
        const Bytes b = ReadFileBytes(dir.Path("three.wav"));
        const ParsedWav w = ParseWav(b);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.dataSize, 30u * 17640u);
        EXPECT_EQ(b.size(), 44u + w.dataSize);
        EXPECT_EQ(w.riffSize, b.size() - 8);
    }
}

TEST_F(ExportFixture, OddDataGetsAPadByteAndEightBitIsWidened) {
    // Seven bytes of 16-bit data: the last frame is incomplete.
    Bytes odd =
        RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16)), Chunk("data", {1, 0, 2, 0, 3, 0, 4})});
    CPlayFileThread e;
    ASSERT_TRUE(Export(e, Make("odd.wav", odd), dir.Path("odd-out.wav")));
    Bytes b = ReadFileBytes(dir.Path("odd-out.wav"));
    EXPECT_EQ(ReadU32(b, 40), 7u);
    EXPECT_EQ(b.size(), 44u + 8u);
    EXPECT_EQ(ReadU32(b, 4), b.size() - 8);

    // 8-bit: the output is 16-bit, twice as long, with the processed block format.
    CPlayFileThread e8;
    const std::string in8 = Make("8.wav", Wav8({0, 255, 128, 128, 200, 10}));
    e8.SetResourceModule(module);
    ASSERT_TRUE(e8.OpenWavForExport(in8));
    ASSERT_TRUE(e8.CreateOutputFile(dir.Path("8-out.wav")));
    e8.m_bExportRun = TRUE; // both stages off: pure widening
    ASSERT_TRUE(e8.ExportWav());
    const ParsedWav w = ParseWav(ReadFileBytes(dir.Path("8-out.wav")));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(ReadU16(w.fmt, 14), 16);
    EXPECT_EQ(ReadU16(w.fmt, 12), 4);
    EXPECT_EQ(ReadU32(w.fmt, 8), 22050u * 4);
    EXPECT_EQ(Samples16(w.data), (std::vector<std::int16_t>{-32768, 32512, 0, 0, 18432, -30208}));
}

TEST_F(ExportFixture, AnOutputThatCannotBeCreatedIsReportedAndNothingRuns) {
    const std::string in = Make("in.wav", Wav16(Noise(2000)));
    CPlayFileThread e;
    const std::string out = dir.Path("missing-dir/out.wav");
    EXPECT_FALSE(Export(e, in, out));
    auto boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(out), std::string::npos);
    EXPECT_NE(boxes[0].text.find("No such file or directory"), std::string::npos);
    EXPECT_EQ(boxes[0].caption, "Tovik Karaphon");

    // Running the loop anyway (as a dialog that ignores the result would) reads nothing
    // and shows nothing more, but still lets the dialog finish.
    e.m_bExportRun = TRUE;
    EXPECT_FALSE(e.ExportWav());
    EXPECT_EQ(ui.Boxes().size(), 1u);
    EXPECT_TRUE(ui.PostsOf(UM_EXPORT_PROGRESS).empty());
    EXPECT_EQ(ui.Timers().size(), 1u);
}

TEST_F(ExportFixture, ExportingOntoTheSourceIsRefusedBeforeAnythingIsWritten) {
    const Bytes source = Wav16(Noise(4000));
    const std::string in = Make("song.wav", source);
    CPlayFileThread e;
    // The same file through another spelling of its path.
    EXPECT_FALSE(Export(e, in, dir.Path("./song.wav")));
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_NE(ui.Boxes()[0].text.find("song.wav"), std::string::npos);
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
        CPlayFileThread e;
        const BOOL ok = Export(e, in, out);
        const auto boxes = ui.Boxes();
        const bool told = boxes.size() == 1 && boxes[0].text.find(out) != std::string::npos &&
                          boxes[0].text.find("File too large") != std::string::npos;
        const bool removed = !std::filesystem::exists(out);
        // _exit: the child ends here without the fixture's tear-down.
        _exit(!ok && told && removed && ui.Timers().size() == 1 ? 0 : 1);
    };
    EXPECT_EXIT(exportUnderLimit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
