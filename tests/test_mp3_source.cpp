// The MP3 source: frame search, header checks and format records, the messages of a
// refusal, decoding in 500-byte blocks against the reference decoder's output, seek
// and rewind, and the MP3 export.
#include "CPlayFileThread.h"
#include "EngineMessages.h"
#include "RecordingUi.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

const std::string kVersionText = "Not a supported MP3 version";
const std::string kLayerText = "Not a correct MP3 type.\nSupported MP3 format is MPEG I Layer-3.";

std::string Fixture(const std::string& name) {
    return std::string(KARAPHON_TEST_DATA) + "/" + name;
}

// The reference: the command-line decoder's raw 16-bit output of the whole file.
Bytes ReferencePcm(const std::string& path) {
    const std::string command = "mpg123 -q -s '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << "mpg123 (scripts/install-deps) is needed";
    Bytes out;
    if (!pipe)
        return out;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.insert(out.end(), buf, buf + n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

struct Decoded {
    Bytes pcm;
    unsigned largestBlock = 0;
    unsigned emptyReadLength = 0; // PCM of the conversion of the final empty read
};

// Converts block after block, as the export does, until a read comes back empty.
Decoded DecodeRest(CPlayFileThread& engine) {
    Decoded d;
    for (int index = 0;; index = (index + 1) % CPlayFileThread::EXPORT_BLOCKS) {
        long n = 0;
        const unsigned length = engine.ConvertMp3Block(index, &n);
        d.largestBlock = std::max(d.largestBlock, length);
        if (n == 0) {
            d.emptyReadLength = length;
            return d;
        }
        const std::uint8_t* out = engine.OutBuffer(index);
        d.pcm.insert(d.pcm.end(), out, out + length);
    }
}

// Byte offset of the first whole MPEG-1 Layer III frame at or after pos, found by
// walking the frames from the first one (an independent reading of the headers).
std::size_t NextFrameStart(const Bytes& file, std::size_t first, std::size_t pos) {
    static const unsigned kbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                      112, 128, 160, 192, 224, 256, 320, 0};
    static const unsigned rates[3] = {44100, 48000, 32000};
    std::size_t at = first;
    while (at < pos && at + 4 <= file.size()) {
        const unsigned rate = rates[(file[at + 2] >> 2) & 3];
        at += 144000 * kbps[file[at + 2] >> 4] / rate + ((file[at + 2] >> 1) & 1);
    }
    return at;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(to));
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// ---------------------------------------------------------------- format records

struct FormatCase {
    const char* file;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint32_t bytesPerSecond;
    std::uint16_t blockSize;
    std::int32_t firstFrame;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.file;
}

class Mp3Format : public testing::TestWithParam<FormatCase> {};

TEST_P(Mp3Format, RecordsDescribeTheFirstFrame) {
    const FormatCase& c = GetParam();
    RecordingUi ui;
    CPlayFileThread engine;
    ASSERT_TRUE(engine.OpenMp3Source(Fixture(c.file)));
    EXPECT_TRUE(engine.m_bOpen);
    EXPECT_TRUE(engine.IsMp3());
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_TRUE(ui.Posts().empty());

    const Mp3WaveFormat& f = engine.Mp3Format();
    EXPECT_EQ(f.wfx.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(f.wfx.nChannels, c.channels);
    EXPECT_EQ(f.wfx.nSamplesPerSec, c.rate);
    EXPECT_EQ(f.wfx.nAvgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(f.wfx.nBlockAlign, 1);
    EXPECT_EQ(f.wfx.wBitsPerSample, 0);
    EXPECT_EQ(f.wfx.cbSize, 12);
    EXPECT_EQ(f.wID, 1);
    EXPECT_EQ(f.fdwFlags, 2u);
    EXPECT_EQ(f.nBlockSize, c.blockSize);
    EXPECT_EQ(f.nFramesPerBlock, 1);
    EXPECT_EQ(f.nCodecDelay, 1393);
    EXPECT_EQ(engine.GetBytesPerSecond(), double(c.bytesPerSecond));

    // The decoded blocks: 16-bit PCM with the stream's channels and rate.
    const WaveFormatEx& out = engine.OutFormat();
    EXPECT_EQ(out.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(out.nChannels, c.channels);
    EXPECT_EQ(out.nSamplesPerSec, c.rate);
    EXPECT_EQ(out.wBitsPerSample, 16);
    EXPECT_EQ(out.nBlockAlign, c.channels * 2);
    EXPECT_EQ(out.nAvgBytesPerSec, c.rate * c.channels * 2);

    // The file waits at its first frame; position and length count the whole file.
    EXPECT_EQ(engine.GetPosition(), c.firstFrame);
    EXPECT_EQ(engine.GetLength(), std::int32_t(ReadFileBytes(Fixture(c.file)).size()));

    const Mp3Decoder* d = engine.Decoder();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nSourceBlock, 500u);
    EXPECT_EQ(engine.BufferSize(), d->nPcmBufSize);
    EXPECT_EQ(d->nPcmBufSize % out.nBlockAlign, 0u);
    const Mp3StreamHeader& h = engine.DecoderHeader();
    EXPECT_EQ(h.pbSrc, d->pSourceBuf.get());
    EXPECT_EQ(h.cbSrcLength, 500u);
    EXPECT_EQ(h.dwSrcUser, 500u);
    EXPECT_EQ(h.pbDst, d->pPcmBuf.get());
    EXPECT_EQ(h.cbDstLength, d->nPcmBufSize);
    EXPECT_EQ(h.dwDstUser, d->nPcmBufSize);
    EXPECT_EQ(h.cbDstLengthUsed, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Mp3Format,
    testing::Values(FormatCase{"mpeg1-44100-128-js.mp3", 2, 44100, 16000, 417, 0},
                    // Block size is computed with 44100 at every rate.
                    FormatCase{"mpeg1-48000-128.mp3", 2, 48000, 16000, 417, 0},
                    FormatCase{"mpeg1-32000-96.mp3", 2, 32000, 12000, 313, 0},
                    FormatCase{"mpeg2-22050-32.mp3", 2, 22050, 4000, 104, 0},
                    FormatCase{"mpeg2-24000-8-mono.mp3", 1, 24000, 1000, 26, 0},
                    FormatCase{"mpeg25-8000-16-mono.mp3", 1, 8000, 2000, 52, 0},
                    FormatCase{"mpeg1-44100-mono.mp3", 1, 44100, 8000, 208, 0},
                    FormatCase{"mpeg1-44100-free.mp3", 2, 44100, 0, 0, 0},
                    FormatCase{"mpeg2-22050-free-8-mono.mp3", 1, 22050, 0, 0, 0},
                    // The JPEG in the ID3v2 tag holds FF E0 at byte 158; the first
                    // frame follows the 178-byte tag.
                    FormatCase{"id3v2-cover.mp3", 2, 44100, 16000, 417, 178}));

// Tags at the start of the file are skipped by the sizes in their headers, however
// many there are and whatever sync patterns they hold; position and length still
// count the whole file.
TEST(Mp3Tags, SearchStartsAfterTheLeadingId3v2Tags) {
    const Bytes audio = ReadFileBytes(Fixture("mpeg1-44100-128-js.mp3"));
    // 20 bytes of contents with the pairs FF FB and FF E0 that a search would take.
    const Bytes contents = {0xFF, 0xFB, 0x90, 0x64, 0xFF, 0xE0, 0, 0, 0, 0,
                            0,    0,    0,    0,    0,    0,    0, 0, 0, 0};
    const Bytes v3 = Concat({'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20}, contents);
    // Version 4 with a footer (flag bit 4): 10 more bytes after the contents.
    const Bytes v4 = Concat(Concat({'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 20}, contents),
                            {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 20});
    struct Case {
        const char* name;
        Bytes prefix;
    };
    for (const Case& c :
         {Case{"one tag", v3}, Case{"tag with footer", v4}, Case{"two tags", Concat(v3, v4)}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes file = Concat(c.prefix, audio);
        WriteFile(dir.Path("tagged.mp3"), file);
        RecordingUi ui;
        CPlayFileThread engine;
        ASSERT_TRUE(engine.OpenMp3Source(dir.Path("tagged.mp3")));
        EXPECT_EQ(engine.GetPosition(), std::int32_t(c.prefix.size()));
        EXPECT_EQ(engine.GetLength(), std::int32_t(file.size()));
        EXPECT_EQ(engine.Mp3Format().wfx.nAvgBytesPerSec, 16000u);
        EXPECT_TRUE(ui.Boxes().empty());
    }
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    const char* name;
    Bytes bytes;
    std::string message; // empty: refused without a message
};

TEST(Mp3Refusal, EachRefusalShowsItsMessageThroughTheApplicationBox) {
    const Bytes good = ReadFileBytes(Fixture("mpeg1-44100-128-js.mp3"));
    Bytes id3Overlong = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    const std::vector<RefusalCase> cases = {
        {"layer2", ReadFileBytes(Fixture("layer2.mp3")), kLayerText},
        {"version bits 01", Concat({0xFF, 0xEB, 0x90, 0x64}, Bytes(600, 0)), kVersionText},
        {"sampling index 3", Concat({0xFF, 0xFB, 0x9C, 0x64}, Bytes(600, 0)), kVersionText},
        // Bytes before the first frame that are not an ID3v2 tag are searched as
        // they stand: here a sync pair with layer bits 00.
        {"junk with sync before the frame", Concat({'x', 0xFF, 0xE0, 0, 0}, good), kLayerText},
        {"no sync", ReadFileBytes(Fixture("nosync.mp3")), ""},
        {"empty file", {}, ""},
        {"sync pair in the last two bytes", {'a', 'b', 0xFF, 0xFB}, ""},
        {"ID3v2 tag longer than the file", Concat(id3Overlong, good), ""},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.Path("in.mp3"), c.bytes);
        RecordingUi ui;
        CPlayFileThread engine;
        EXPECT_FALSE(engine.OpenMp3Source(dir.Path("in.mp3")));
        EXPECT_FALSE(engine.m_bOpen);
        EXPECT_TRUE(engine.IsMp3());
        EXPECT_EQ(engine.Decoder(), nullptr);
        EXPECT_TRUE(ui.Posts().empty());
        const auto boxes = ui.Boxes();
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_TRUE(boxes[0].app);
        }
    }
}

TEST(Mp3Refusal, MissingFileGivesFalseWithoutMessage) {
    RecordingUi ui;
    CPlayFileThread engine;
    EXPECT_FALSE(engine.OpenMp3Source("/nonexistent/dir/song.mp3"));
    EXPECT_FALSE(engine.m_bOpen);
    EXPECT_TRUE(engine.IsMp3());
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST(Mp3Refusal, FailedOpenAfterAGoodOneLeavesNothingOpen) {
    RecordingUi ui;
    CPlayFileThread engine;
    ASSERT_TRUE(engine.OpenMp3Source(Fixture("mpeg1-44100-128-js.mp3")));
    engine.Close();
    EXPECT_FALSE(engine.OpenMp3Source(Fixture("layer2.mp3")));
    EXPECT_FALSE(engine.m_bOpen);
    EXPECT_EQ(engine.Decoder(), nullptr);
    EXPECT_EQ(engine.GetPosition(), 0);
    EXPECT_EQ(engine.GetLength(), 0);
}

// ---------------------------------------------------------------- decoding

const char* const kDecodable[] = {
    "mpeg1-44100-128-js.mp3",    "mpeg1-48000-128.mp3",    "mpeg1-32000-96.mp3",
    "mpeg2-22050-32.mp3",        "mpeg2-24000-8-mono.mp3", "mpeg25-8000-16-mono.mp3",
    "mpeg1-44100-mono.mp3",      "mpeg1-44100-vbr.mp3",    "mpeg1-44100-free.mp3",
    "mpeg1-44100-128-notag.mp3", "id3v2-cover.mp3",        "mpeg2-22050-free-8-mono.mp3",
};

class Mp3Decode : public testing::TestWithParam<const char*> {};

// Every PCM sample of the reference decoder, none dropped or repeated, and no block
// above the size query's bound; nothing waits in the decoder at the end.
TEST_P(Mp3Decode, BlocksEqualTheReferenceDecoderWithinTheBound) {
    const std::string path = Fixture(GetParam());
    RecordingUi ui;
    CPlayFileThread engine;
    ASSERT_TRUE(engine.OpenMp3Source(path));
    const Decoded d = DecodeRest(engine);
    const Bytes reference = ReferencePcm(path);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(d.pcm.size(), reference.size());
    EXPECT_TRUE(d.pcm == reference);
    EXPECT_LE(d.largestBlock, engine.BufferSize());
    EXPECT_EQ(d.emptyReadLength, 0u);
    EXPECT_EQ(engine.GetPosition(), engine.GetLength());
}

// A rewind goes to byte 0, tags and all, and decodes exactly what the open did.
TEST_P(Mp3Decode, RewindDecodesAsTheFirstOpen) {
    RecordingUi ui;
    CPlayFileThread engine;
    ASSERT_TRUE(engine.OpenMp3Source(Fixture(GetParam())));
    const Decoded first = DecodeRest(engine);
    engine.RewindMp3();
    EXPECT_EQ(engine.GetPosition(), 0);
    const Decoded again = DecodeRest(engine);
    EXPECT_TRUE(again.pcm == first.pcm);
    // Rewinding halfway through as well: the decoder's held bytes are dropped.
    engine.RewindMp3();
    long n = 0;
    for (int i = 0; i < 3; ++i)
        engine.ConvertMp3Block(i, &n);
    engine.Seek(0);
    EXPECT_TRUE(DecodeRest(engine).pcm == first.pcm);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mp3Decode, testing::ValuesIn(kDecodable));

// Frames at another rate than the first frame's cannot be played in the block format:
// they are dropped, quietly, and the stream's own frames come out whole.
TEST(Mp3Decode, FramesAtAnotherRateAreDroppedQuietly) {
    TempDir dir;
    const Bytes first = ReadFileBytes(Fixture("mpeg1-44100-128-js.mp3"));
    WriteFile(dir.Path("joined.mp3"), Concat(first, ReadFileBytes(Fixture("mpeg1-48000-128.mp3"))));
    RecordingUi ui;
    CPlayFileThread engine;
    ASSERT_TRUE(engine.OpenMp3Source(dir.Path("joined.mp3")));
    testing::internal::CaptureStderr();
    const Decoded d = DecodeRest(engine);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(d.pcm == ReferencePcm(Fixture("mpeg1-44100-128-js.mp3")));
}

// Layer II frames inside a Layer III stream are passed over, not decoded: here joint
// stereo frames at 32 kbit/s whose stereo bound lies beyond their subbands, which
// the library's Layer II decoder would also complain about on stderr.
TEST(Mp3Decode, FramesOfAnotherLayerAreNotDecoded) {
    TempDir dir;
    Bytes file = ReadFileBytes(Fixture("mpeg1-44100-128-notag.mp3"));
    Bytes layer2 = {0xFF, 0xFD, 0x10, 0x70}; // MPEG-1 Layer II, 32 kbit/s, 44100 Hz, joint
    layer2.resize(104);                      // 144 * 32000 / 44100 bytes
    for (int i = 0; i < 6; ++i)
        file.insert(file.end(), layer2.begin(), layer2.end());
    // A Layer III stream follows again, and is decoded again.
    const Bytes again = ReadFileBytes(Fixture("mpeg1-44100-128-notag.mp3"));
    file.insert(file.end(), again.begin(), again.end());
    WriteFile(dir.Path("mixed.mp3"), file);
    RecordingUi ui;
    CPlayFileThread engine;
    ASSERT_TRUE(engine.OpenMp3Source(dir.Path("mixed.mp3")));
    testing::internal::CaptureStderr();
    const Decoded d = DecodeRest(engine);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const Bytes one = ReferencePcm(Fixture("mpeg1-44100-128-notag.mp3"));
    EXPECT_EQ(d.pcm.size(), 2 * one.size());
    EXPECT_TRUE(d.pcm == Concat(one, one));
}

// PCM that does not fit a conversion's destination waits for the next one.
TEST(Mp3DecodeStream, PcmBeyondTheDestinationWaitsForTheNextConversion) {
    const std::string path = Fixture("mpeg1-44100-128-js.mp3");
    const Bytes file = ReadFileBytes(path);
    Mp3StreamFormat source{2, 44100, 16000};
    std::uint8_t record[Mp3DecodeStream::kFormatRecordSize] = {1, 0};
    ASSERT_TRUE(Mp3DecodeStream::SuggestPcm(source, record, sizeof record));
    Mp3DecodeStream stream;
    ASSERT_EQ(stream.Open(source, record), Mp3StreamError::None);

    std::uint8_t dst[1000];
    Bytes pcm;
    Mp3StreamHeader h;
    h.pbDst = dst;
    h.cbDstLength = sizeof dst;
    for (std::size_t at = 0;; at += 500) {
        const std::size_t n = at < file.size() ? std::min<std::size_t>(500, file.size() - at) : 0;
        h.pbSrc = file.data() + std::min(at, file.size());
        h.cbSrcLength = std::uint32_t(n);
        stream.Convert(h);
        EXPECT_LE(h.cbDstLengthUsed, sizeof dst);
        EXPECT_EQ(h.cbDstLengthUsed % 4, 0u);
        pcm.insert(pcm.end(), dst, dst + h.cbDstLengthUsed);
        if (n == 0 && h.cbDstLengthUsed == 0)
            break;
    }
    EXPECT_TRUE(pcm == ReferencePcm(path));
}

TEST(Mp3DecodeStream, ProposalIsSixteenBitPcmOfTheStream) {
    std::uint8_t record[Mp3DecodeStream::kFormatRecordSize] = {1, 0};
    ASSERT_TRUE(Mp3DecodeStream::SuggestPcm({1, 22050, 4000}, record, sizeof record));
    const WaveFormatEx f = WaveFormatEx::FromBytes(record);
    EXPECT_EQ(f, (WaveFormatEx{1, 1, 22050, 44100, 2, 16, 0}));
    // Only a record that asks for PCM, and is large enough, gets a proposal.
    std::uint8_t other[Mp3DecodeStream::kFormatRecordSize] = {0x55, 0};
    EXPECT_FALSE(Mp3DecodeStream::SuggestPcm({1, 22050, 4000}, other, sizeof other));
    EXPECT_FALSE(Mp3DecodeStream::SuggestPcm({1, 22050, 4000}, record, 16));
}

// ---------------------------------------------------------------- seek

// After a seek to any byte, decoding picks up at the next frame: what follows is what
// the reference decoder makes of the file cut at that frame, with nothing stale from
// before the seek in front of it.
TEST(Mp3Seek, DecodingResumesAtTheNextFrame) {
    for (const char* name : {"mpeg1-44100-128-js.mp3", "mpeg1-44100-vbr.mp3"}) {
        SCOPED_TRACE(name);
        const std::string path = Fixture(name);
        const Bytes file = ReadFileBytes(path);
        std::mt19937 random(7);
        for (int round = 0; round < 6; ++round) {
            const std::size_t pos = 600 + random() % (file.size() - 3000);
            SCOPED_TRACE(pos);
            RecordingUi ui;
            CPlayFileThread engine;
            ASSERT_TRUE(engine.OpenMp3Source(path));
            long n = 0;
            for (int i = 0; i < 1 + round; ++i) // leaves a partial frame in the decoder
                engine.ConvertMp3Block(i % 10, &n);
            engine.Seek(unsigned(pos));
            EXPECT_EQ(engine.GetPosition(), std::int32_t(pos));
            testing::internal::CaptureStderr();
            const Decoded d = DecodeRest(engine);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

            TempDir dir;
            const std::size_t next = NextFrameStart(file, 0, pos);
            WriteFile(dir.Path("tail.mp3"), Slice(file, next, file.size()));
            EXPECT_TRUE(d.pcm == ReferencePcm(dir.Path("tail.mp3")));
            EXPECT_TRUE(ui.Boxes().empty());
        }
    }
}

TEST(Mp3Seek, SeekPastTheEndReadsNothing) {
    RecordingUi ui;
    CPlayFileThread engine;
    ASSERT_TRUE(engine.OpenMp3Source(Fixture("mpeg1-44100-128-js.mp3")));
    engine.Seek(unsigned(engine.GetLength()) + 1000);
    const Decoded d = DecodeRest(engine);
    EXPECT_TRUE(d.pcm.empty());
}

// ---------------------------------------------------------------- export

namespace {

struct ExportRun {
    RecordingUi ui;
    CPlayFileThread engine;
    TempDir dir;
    HWND progress = reinterpret_cast<HWND>(0x2000);
    BOOL result = FALSE;

    bool Start(const std::string& source, bool run = true) {
        if (!engine.OpenMp3Source(source) || !engine.CreateOutputFile(dir.Path("out.wav")))
            return false;
        engine.m_bExportRun = run ? TRUE : FALSE;
        engine.m_hProgressWnd = progress;
        result = engine.ExportMp3();
        return true;
    }
    ParsedWav Output() const { return ParseWav(ReadFileBytes(dir.Path("out.wav"))); }
};

} // namespace

TEST(Mp3Export, WritesTheDecodedSoundWithProgressByFilePosition) {
    const std::string path = Fixture("id3v2-cover.mp3");
    ExportRun x;
    ASSERT_TRUE(x.Start(path));
    EXPECT_TRUE(x.result);

    const ParsedWav out = x.Output();
    ASSERT_TRUE(out.ok);
    Bytes fmt(16);
    x.engine.OutFormat().ToBytes(fmt.data(), 16);
    EXPECT_TRUE(out.fmt == fmt);
    EXPECT_TRUE(out.data == ReferencePcm(path)); // the filter is off on a new engine
    EXPECT_EQ(out.dataSize, out.data.size());

    // A post after every tenth block: the file pointer (tag included) over its size.
    const std::int64_t size = std::int64_t(ReadFileBytes(path).size());
    const std::int64_t first = 178;
    const std::int64_t blocks = (size - first + 499) / 500;
    std::vector<WPARAM> expected;
    for (std::int64_t k = 1; k * 10 <= blocks; ++k)
        expected.push_back(WPARAM(std::min(first + k * 5000, size) * 100.0 / double(size)));
    std::vector<WPARAM> got;
    for (const auto& p : x.ui.PostsOf(UM_EXPORT_PROGRESS)) {
        EXPECT_EQ(p.window, x.progress);
        EXPECT_EQ(p.lParam, 0);
        got.push_back(p.wParam);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(x.ui.pumps(), int(expected.size()));
    const auto timers = x.ui.Timers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].window, x.progress);
    EXPECT_EQ(timers[0].id, IDT_EXPORT_FINISH);
    EXPECT_EQ(timers[0].ms, 500u);

    // The source stays open until CloseMp3Source.
    EXPECT_TRUE(x.engine.m_bOpen);
    EXPECT_EQ(x.engine.GetMp3ReadPos(), size);
    ASSERT_NE(x.engine.Decoder(), nullptr);
    x.engine.CloseMp3Source();
    EXPECT_EQ(x.engine.Decoder(), nullptr);
    EXPECT_EQ(x.engine.GetMp3ReadPos(), 0);
}

// The run flag cleared before the loop: exactly the PCM of the first 500 bytes.
TEST(Mp3Export, StoppedBeforeTheLoopWritesTheFirstBlockOnly) {
    for (const char* name : {"mpeg1-44100-128-notag.mp3", "mpeg1-44100-128-js.mp3"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFileBytes(Fixture(name));
        ExportRun x;
        ASSERT_TRUE(x.Start(Fixture(name), false));
        EXPECT_TRUE(x.result);
        WriteFile(x.dir.Path("head.mp3"), Slice(file, 0, 500));
        const Bytes reference = ReferencePcm(x.dir.Path("head.mp3"));
        const ParsedWav out = x.Output();
        ASSERT_TRUE(out.ok);
        EXPECT_TRUE(out.data == reference);
        EXPECT_EQ(out.dataSize, reference.size());
        EXPECT_EQ(out.riffSize, ReadFileBytes(x.dir.Path("out.wav")).size() - 8);
        EXPECT_EQ(x.engine.GetMp3ReadPos(), 500);
        EXPECT_TRUE(x.ui.PostsOf(UM_EXPORT_PROGRESS).empty());
    }
}

// A source of whole 500-byte blocks ends with an empty read, which writes nothing; a
// frame cut by the end of the file is not decoded.
TEST(Mp3Export, SourceOfWholeBlocksEndsWithAnEmptyRead) {
    const Bytes file = ReadFileBytes(Fixture("mpeg1-44100-128-js.mp3"));
    TempDir dir;
    WriteFile(dir.Path("cut.mp3"), Slice(file, 0, 500 * 20));
    ExportRun x;
    ASSERT_TRUE(x.Start(dir.Path("cut.mp3")));
    const ParsedWav out = x.Output();
    ASSERT_TRUE(out.ok);
    EXPECT_TRUE(out.data == ReferencePcm(dir.Path("cut.mp3")));
    ASSERT_EQ(x.ui.PostsOf(UM_EXPORT_PROGRESS).size(), 2u);
    EXPECT_EQ(x.ui.PostsOf(UM_EXPORT_PROGRESS)[1].wParam, 100u);
}
