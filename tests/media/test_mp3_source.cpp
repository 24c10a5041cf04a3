// The MP3 source: frame search, header checks and format records, the messages of a
// refusal, decoding in 500-byte blocks against the reference decoder's output, seek
// and rewind, and the MP3 export.
#include "engine/SoundExport.h"
#include "media/Mp3Source.h"
#include "tests/support/RecordingMonitor.h"
#include "tests/support/TestFiles.h"
#include "texts/ResultMessage.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    const CommandOutput out = ReadCommandOutput(command);
    EXPECT_TRUE(out.ok) << command << " (mpg123: scripts/install-deps)";
    return out.bytes;
}

struct Decoded {
    Bytes pcm;
    unsigned largestBlock = 0;
    unsigned emptyReadLength = 0; // PCM of the conversion of the final empty read
};

// Reads block after block, as the export does, until the source is drained.
Decoded DecodeRest(Mp3Source& source) {
    Decoded d;
    Bytes out(source.BlockSize());
    for (;;) {
        const BlockRead block = source.ReadBlock(out.data());
        EXPECT_EQ(block.error, 0);
        d.largestBlock = std::max(d.largestBlock, block.bytes);
        if (block.drained) {
            d.emptyReadLength = block.bytes;
            return d;
        }
        d.pcm.insert(d.pcm.end(), out.begin(), out.begin() + long(block.bytes));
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
    Mp3Source engine;
    ASSERT_TRUE(engine.Open(Fixture(c.file)));
    EXPECT_TRUE(engine.IsOpen());
    EXPECT_TRUE(engine.PositionIsReadAhead());

    const Mp3WaveFormat& f = engine.StreamFormat();
    EXPECT_EQ(f.wfx.formatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(f.wfx.channels, c.channels);
    EXPECT_EQ(f.wfx.samplesPerSec, c.rate);
    EXPECT_EQ(f.wfx.avgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(f.wfx.blockAlign, 1);
    EXPECT_EQ(f.wfx.bitsPerSample, 0);
    EXPECT_EQ(f.wfx.extraSize, 12);
    EXPECT_EQ(f.id, 1);
    EXPECT_EQ(f.flags, 2u);
    EXPECT_EQ(f.blockSize, c.blockSize);
    EXPECT_EQ(f.framesPerBlock, 1);
    EXPECT_EQ(f.codecDelay, 1393);
    EXPECT_EQ(engine.BytesPerSecond(), double(c.bytesPerSecond));

    // The decoded blocks: 16-bit PCM with the stream's channels and rate.
    const AudioFormat out = engine.Format();
    EXPECT_EQ(out.channels, c.channels);
    EXPECT_EQ(out.samplesPerSec, c.rate);
    EXPECT_EQ(out.FrameBytes(), c.channels * 2u);

    // The file waits at its first frame; position and length count the whole file.
    EXPECT_EQ(engine.Position(), c.firstFrame);
    EXPECT_EQ(engine.Length(), std::int64_t(ReadFileBytes(Fixture(c.file)).size()));

    // The bound of one conversion of 500 bytes, in whole frames.
    EXPECT_GT(engine.BlockSize(), 500u);
    EXPECT_EQ(engine.BlockSize() % out.FrameBytes(), 0u);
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
    // A second tag after the footed one, holding real frames of the stream: a search
    // that missed the footer would stop at it and find the frames inside the tag.
    const Bytes framesTag = Concat({'I', 'D', '3', 3, 0, 0, 0, 0, 7, 104}, Slice(audio, 0, 1000));
    for (const Case& c :
         {Case{"one tag", v3}, Case{"tag with footer", v4}, Case{"two tags", Concat(v3, v4)},
          Case{"footed tag, then a second tag", Concat(v4, framesTag)}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes file = Concat(c.prefix, audio);
        WriteFile(dir.Path("tagged.mp3"), file);
        Mp3Source engine;
        ASSERT_TRUE(engine.Open(dir.Path("tagged.mp3")));
        EXPECT_EQ(engine.Position(), std::int64_t(c.prefix.size()));
        EXPECT_EQ(engine.Length(), std::int64_t(file.size()));
        EXPECT_EQ(engine.StreamFormat().wfx.avgBytesPerSec, 16000u);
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
        // A sync pair with layer bits 00 and no frame after it anywhere.
        {"a reserved layer alone", Concat({'x', 0xFF, 0xE0, 0, 0}, Bytes(600, 0)), kLayerText},
        // Without a single frame: the same message as for a wrong type.
        {"no sync", ReadFileBytes(Fixture("nosync.mp3")), kLayerText},
        {"empty file", {}, kLayerText},
        {"sync pair in the last two bytes", {'a', 'b', 0xFF, 0xFB}, kLayerText},
        {"ID3v2 tag longer than the file", Concat(id3Overlong, good), kLayerText},
        {"text", Bytes(5000, 'a'), kLayerText},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.Path("in.mp3"), c.bytes);
        Mp3Source engine;
        const Result r = engine.Open(dir.Path("in.mp3"));
        EXPECT_FALSE(r);
        EXPECT_FALSE(engine.IsOpen());
        const ResultMessage box = PlayerMessage(r);
        if (c.message.empty()) {
            EXPECT_FALSE(box.shown);
        } else {
            ASSERT_TRUE(box.shown);
            EXPECT_EQ(box.text, c.message);
            EXPECT_TRUE(box.app);
        }
    }
}

TEST(Mp3Refusal, AMissingFileSaysSo) {
    Mp3Source engine;
    const Result r = engine.Open("/nonexistent/dir/song.mp3");
    EXPECT_EQ(r.kind, ErrorKind::CannotOpen);
    EXPECT_EQ(r.reason, "No such file or directory");
    EXPECT_FALSE(engine.IsOpen());
}

TEST(Mp3Refusal, FailedOpenAfterAGoodOneLeavesNothingOpen) {
    Mp3Source engine;
    ASSERT_TRUE(engine.Open(Fixture("mpeg1-44100-128-js.mp3")));
    EXPECT_FALSE(engine.Open(Fixture("layer2.mp3")));
    EXPECT_FALSE(engine.IsOpen());
    EXPECT_EQ(engine.BlockSize(), 0u);
    EXPECT_EQ(engine.Position(), 0);
    EXPECT_EQ(engine.Length(), 0);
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
    Mp3Source engine;
    ASSERT_TRUE(engine.Open(path));
    const Decoded d = DecodeRest(engine);
    const Bytes reference = ReferencePcm(path);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(d.pcm.size(), reference.size());
    EXPECT_TRUE(d.pcm == reference);
    EXPECT_LE(d.largestBlock, engine.BlockSize());
    EXPECT_EQ(d.emptyReadLength, 0u);
    EXPECT_EQ(engine.Position(), engine.Length());
}

// A rewind goes to byte 0, tags and all, and decodes exactly what the open did.
TEST_P(Mp3Decode, RewindDecodesAsTheFirstOpen) {
    Mp3Source engine;
    ASSERT_TRUE(engine.Open(Fixture(GetParam())));
    const Decoded first = DecodeRest(engine);
    engine.Rewind();
    EXPECT_EQ(engine.Position(), 0);
    const Decoded again = DecodeRest(engine);
    EXPECT_TRUE(again.pcm == first.pcm);
    // Rewinding halfway through as well: the decoder's held bytes are dropped.
    engine.Rewind();
    Bytes block(engine.BlockSize());
    for (int i = 0; i < 3; ++i)
        engine.ReadBlock(block.data());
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
    Mp3Source engine;
    ASSERT_TRUE(engine.Open(dir.Path("joined.mp3")));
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
    Mp3Source engine;
    ASSERT_TRUE(engine.Open(dir.Path("mixed.mp3")));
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
    h.dst = dst;
    h.dstLength = sizeof dst;
    for (std::size_t at = 0;; at += 500) {
        const std::size_t n = at < file.size() ? std::min<std::size_t>(500, file.size() - at) : 0;
        h.src = file.data() + std::min(at, file.size());
        h.srcLength = std::uint32_t(n);
        stream.Convert(h);
        EXPECT_LE(h.dstLengthUsed, sizeof dst);
        EXPECT_EQ(h.dstLengthUsed % 4, 0u);
        pcm.insert(pcm.end(), dst, dst + h.dstLengthUsed);
        if (n == 0 && h.dstLengthUsed == 0)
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
            Mp3Source engine;
            ASSERT_TRUE(engine.Open(path));
            Bytes block(engine.BlockSize());
            for (int i = 0; i < 1 + round; ++i) // leaves a partial frame in the decoder
                engine.ReadBlock(block.data());
            EXPECT_EQ(engine.Seek(std::int64_t(pos)), std::int64_t(pos));
            EXPECT_EQ(engine.Position(), std::int64_t(pos));
            testing::internal::CaptureStderr();
            const Decoded d = DecodeRest(engine);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

            TempDir dir;
            const std::size_t next = NextFrameStart(file, 0, pos);
            WriteFile(dir.Path("tail.mp3"), Slice(file, next, file.size()));
            EXPECT_TRUE(d.pcm == ReferencePcm(dir.Path("tail.mp3")));
        }
    }
}

TEST(Mp3Seek, SeekPastTheEndReadsNothing) {
    Mp3Source engine;
    ASSERT_TRUE(engine.Open(Fixture("mpeg1-44100-128-js.mp3")));
    engine.Seek(engine.Length() + 1000);
    const Decoded d = DecodeRest(engine);
    EXPECT_TRUE(d.pcm.empty());
}

// ---------------------------------------------------------------- export

namespace {

struct ExportRun {
    RecordingMonitor monitor;
    Mp3Source engine;
    TempDir dir;
    BassHistory history;
    Result result;

    bool Start(const std::string& source, bool run = true) {
        if (!engine.Open(source))
            return false;
        monitor.cancel = !run;
        result = ExportFile(engine, source, dir.Path("out.wav"), FilterParams{}, history, monitor);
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
    WaveFormatEx pcm;
    pcm.formatTag = WAVE_FORMAT_PCM;
    pcm.channels = 2;
    pcm.samplesPerSec = 44100;
    pcm.avgBytesPerSec = 176400;
    pcm.blockAlign = 4;
    pcm.bitsPerSample = 16;
    Bytes fmt(16);
    pcm.ToBytes(fmt.data(), 16);
    EXPECT_TRUE(out.fmt == fmt);
    EXPECT_TRUE(out.data == ReferencePcm(path)); // the filter off
    EXPECT_EQ(out.dataSize, out.data.size());

    // A post after every tenth block: the file pointer (tag included) over its size.
    const std::int64_t size = std::int64_t(ReadFileBytes(path).size());
    const std::int64_t first = 178;
    const std::int64_t blocks = (size - first + 499) / 500;
    std::vector<int> expected;
    for (std::int64_t k = 1; k * 10 <= blocks; ++k)
        expected.push_back(int(std::min(first + k * 5000, size) * 100.0 / double(size)));
    EXPECT_EQ(x.monitor.percents, expected);

    // The source stays open for its owner to close.
    EXPECT_TRUE(x.engine.IsOpen());
    EXPECT_EQ(x.engine.Position(), size);
    x.engine.Close();
    EXPECT_FALSE(x.engine.IsOpen());
    EXPECT_EQ(x.engine.Position(), 0);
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
        EXPECT_EQ(x.engine.Position(), 500);
        EXPECT_TRUE(x.monitor.percents.empty());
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
    ASSERT_EQ(x.monitor.percents.size(), 2u);
    EXPECT_EQ(x.monitor.percents[1], 100);
}

// Bytes before the first frame that look like a header of another stream: a frame cut
// at its start, junk with a 16 kHz MPEG-2 header. The search goes past them to the
// real stream, which exports as it does without them.
TEST(Mp3Export, FalseHeadersBeforeTheStreamAreSkipped) {
    const Bytes good = ReadFileBytes(Fixture("mpeg1-44100-128-notag.mp3"));
    ExportRun clean;
    ASSERT_TRUE(clean.Start(Fixture("mpeg1-44100-128-notag.mp3")));
    ASSERT_TRUE(clean.result);
    const Bytes want = clean.Output().data;
    ASSERT_GT(want.size(), 10000u);
    struct Case {
        const char* name;
        Bytes prefix;
    };
    const Case cases[] = {
        {"junk with an MPEG-2 header", {0x00, 0xFF, 0xF3, 0x18, 0x00, 0x00}},
        {"junk with a reserved layer", {'x', 0xFF, 0xE0, 0, 0}},
        {"the tail of a cut frame", Slice(good, 100, 300)},
        {"a header of the same stream with nothing after it",
         Concat(Slice(good, 0, 4), Bytes(50, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRun x;
        WriteFile(x.dir.Path("in.mp3"), Concat(c.prefix, good));
        ASSERT_TRUE(x.Start(x.dir.Path("in.mp3")));
        EXPECT_EQ(x.engine.StreamFormat().wfx.samplesPerSec, 44100u);
        EXPECT_EQ(x.engine.StreamFormat().wfx.avgBytesPerSec, 16000u);
        EXPECT_TRUE(x.result);
        EXPECT_TRUE(x.Output().data == want);
    }
}

// Random junk before the stream, thick with sync patterns of any stream (as a damaged
// tag or a picture holds them), for many seeds: the stream's format is the real one
// every time, whatever false headers happen to confirm each other in the junk.
TEST(Mp3Source, RandomSyncsBeforeTheStreamNeverGiveItsFormat) {
    const Bytes good = ReadFileBytes(Fixture("mpeg1-44100-128-notag.mp3"));
    TempDir dir;
    const std::string path = dir.Path("junk.mp3");
    int atTheStream = 0;
    constexpr int kSeeds = 300;
    for (int seed = 0; seed < kSeeds; ++seed) {
        std::mt19937 rng{unsigned(seed)};
        Bytes junk(2000 + rng() % 6000);
        for (std::uint8_t& b : junk)
            b = std::uint8_t(rng());
        for (std::size_t at = rng() % 16; at + 4 <= junk.size(); at += 4 + rng() % 40) {
            junk[at] = 0xFF;
            junk[at + 1] = std::uint8_t(0xE0 | (rng() & 0x1F));
        }
        WriteFile(path, Concat(junk, good));
        Mp3Source source;
        ASSERT_TRUE(source.Open(path)) << seed;
        EXPECT_EQ(source.StreamFormat().wfx.samplesPerSec, 44100u) << seed;
        EXPECT_EQ(source.StreamFormat().wfx.channels, 2u) << seed;
        // A false header may chain into the stream's first frame; it is then one of it.
        atTheStream += source.Position() == std::int64_t(junk.size());
    }
    EXPECT_GT(atTheStream, kSeeds * 9 / 10);
}

// A frame header that the search takes (it ends the file) but that decodes to nothing:
// a failure, and no output is left.
TEST(Mp3Export, AStreamThatDecodesToNothingFails) {
    const Bytes good = ReadFileBytes(Fixture("mpeg1-44100-128-notag.mp3"));
    ExportRun x;
    WriteFile(x.dir.Path("in.mp3"), Concat({'a', 'b'}, Slice(good, 0, 100)));
    ASSERT_TRUE(x.Start(x.dir.Path("in.mp3")));
    EXPECT_EQ(x.result.kind, ErrorKind::NothingDecoded);
    EXPECT_FALSE(std::filesystem::exists(x.dir.Path("out.wav")));
}

// A search through a long file without a frame asks whether to stop, and stops.
TEST(Mp3Refusal, TheFrameSearchCanBeCancelled) {
    TempDir dir;
    WriteFile(dir.Path("long.mp3"), Bytes(1 << 20, 0));
    Mp3Source source;
    int asked = 0;
    const Result r = source.Open(dir.Path("long.mp3"), [&asked] { return ++asked == 3; });
    EXPECT_EQ(r.kind, ErrorKind::Interrupted);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(source.IsOpen());
    for (const char* path : {"/dev/zero", "/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(source.Open(path).kind, ErrorKind::NotRegularFile);
    }
}
