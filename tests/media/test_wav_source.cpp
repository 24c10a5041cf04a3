/*
 * Writes small WAV files into a temporary folder and checks how WavSource reads them, and how the
 * player's engine opens, seeks in and refuses the same files. The fixture loads the module that
 * holds the message texts, and owns the folder and one engine for the length of a test. Files are
 * built from chunks, so a case can spoil one field and leave the rest sound. A refusal is followed
 * from the Result of an open to the message box the player would show, and the engine must be
 * closed afterwards. Accepted files are checked for block sizes, output format, and positions
 * counted in bytes from the start of the sound data.
 */
#include "engine/PlayFileThread.h"
#include "media/WavSource.h"
#include "platform/qt/ResourceModule.h"
#include "tests/support/TestFiles.h"
#include "texts/ResultMessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

// A 40-byte extensible format record, stereo at 44100 Hz, with the given sub-format
// code in the base identifier 0000xxxx-0000-0010-8000-00AA00389B71.
Bytes ExtensibleFormat(std::uint16_t bits, std::uint16_t subFormat) {
    // Bytes per stereo frame: 4 for 16 bits, 2 for 8 bits. The source refuses a file whose
    // alignment is not its frame size, so this has to follow the bits given.
    const std::uint16_t align = std::uint16_t(2 * bits / 8);
    Bytes b = FormatBody(0xFFFE, 2, 44100, 44100u * align, align, bits);
    AppendU16(b, 22);   // extra bytes
    AppendU16(b, bits); // valid bits
    AppendU32(b, 3);    // front left and right
    // The sub-format code is the low half of the identifier's first field. The 14 bytes added
    // below complete the 16-byte identifier, with its first three fields in little-endian order
    // and the last eight bytes as written. That gives 16 + 2 + 2 + 4 + 16 = 40 bytes.
    AppendU16(b, subFormat);
    for (const std::uint8_t x : {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71})
        b.push_back(x);
    return b;
}

// Ids of texts in the loaded module. The tests look the words up by id instead of repeating them,
// so a new wording in the module needs no change here.
constexpr unsigned IDS_NOT_STEREO = 29;
constexpr unsigned IDS_NOT_WAVE = 38;

struct WavFixture : ::testing::Test {
    void SetUp() override {
        module = ResourceModule::Load();
        ASSERT_NE(module, nullptr);
    }
    // The engine is closed before the module is freed, and also when a test stopped early at a
    // failed ASSERT with a file still open.
    void TearDown() override {
        engine.CloseIfOpen();
        ResourceModule::Free(module);
    }
    // Loops pass the same name for each case, so a case's file replaces the one before it. The
    // path stays usable for a second open by the engine.
    std::string Make(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }
    // The player's message for a refusal, checked for its text id and caption.
    void ExpectMessage(const Result& r, unsigned id) {
        ExpectMessage(r, LoadModuleString(module, id));
    }
    // Checks the whole box a refusal leads to: shown, with the information icon, the exact text
    // and the player's own caption. The engine has to be closed as well, even when the Result came
    // from a separate WavSource, so a test can't call this while the engine holds a file.
    void ExpectMessage(const Result& r, const std::string& text) {
        EXPECT_FALSE(r.ok());
        const ResultMessage box = PlayerMessage(r);
        EXPECT_TRUE(box.shown);
        EXPECT_FALSE(box.app);
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, "Tovik Karaphon");
        // The mask keeps the icon bits of the box type, so its buttons and other flags don't
        // matter here.
        EXPECT_EQ(box.type & 0xF0, MB_ICONINFORMATION);
        EXPECT_FALSE(engine.IsOpen());
    }
    // Declared first and so destroyed last: the folder outlives the engine that may have files in
    // it.
    TempDir dir;
    ResourceModule* module = nullptr;
    BassHistory history;
    // The engine is constructed with the history, which therefore has to be declared before it.
    PlayFileThread engine{history};
};

// bufferSize counts bytes of 16-bit output and readSize the file's bytes that fill it. They are
// equal for 16-bit files, and the read is half the buffer for 8-bit ones.
struct GeometryCase {
    const char* name;
    std::uint16_t bits;
    std::uint32_t rate;
    bool forExport;
    unsigned bufferSize;
    unsigned readSize;
};

// Playback blocks are 1024 bytes at either rate, while an export block is a tenth of a second:
// 44100 / 10 frames of 4 bytes make 17640, and 22050 / 10 make 8820. An 8-bit file gives one byte
// for two of output, hence reads of 512 and 4410.
TEST_F(WavFixture, BlockGeometryOfCommonFiles) {
    const GeometryCase cases[] = {
        {"16-bit 44100 playback", 16, 44100, false, 1024, 1024},
        {"16-bit 44100 export", 16, 44100, true, 17640, 17640},
        {"8-bit 22050 playback", 8, 22050, false, 1024, 512},
        {"8-bit 22050 export", 8, 22050, true, 8820, 4410},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            Make("g.wav", RiffWave({Chunk("fmt ", PcmFormat(2, c.rate, c.bits)),
                                    Chunk("data", Bytes(4000, 0x80))}));
        WavSource w;
        ASSERT_TRUE(w.Open(path, c.forExport ? WavSource::Geometry::Export
                                             : WavSource::Geometry::Playback));
        EXPECT_EQ(w.BlockSize(), c.bufferSize);
        EXPECT_EQ(w.ReadSize(), c.readSize);
        EXPECT_EQ(w.OutFormat().bitsPerSample, 16);
        EXPECT_EQ(w.OutFormat().blockAlign, 4);
        EXPECT_EQ(w.OutFormat().avgBytesPerSec, c.rate * 4);
        EXPECT_EQ(w.Format(), (AudioFormat{2, c.rate}));
        EXPECT_EQ(w.DataOffset(), 44);
        // Length is in bytes of the file, not of output: 4000 for the 8-bit cases too, though they
        // play as 8000.
        EXPECT_EQ(w.Length(), 4000);
        EXPECT_EQ(w.Position(), 0);
        if (!c.forExport) {
            BassHistory history;
            // A fresh engine for each playback case, with its own history, so nothing carries over
            // from the case before.
            PlayFileThread e(history);
            ASSERT_TRUE(e.OpenWav(path));
            EXPECT_EQ(e.BufferSize(), c.bufferSize);
            EXPECT_EQ(e.GetLength(), 4000);
            EXPECT_EQ(e.GetPosition(), 0);
            EXPECT_TRUE(e.IsOpen());
            e.Close();
        }
    }
}

TEST_F(WavFixture, OpensPastOtherChunksWithASixteenByteFormat) {
    // A LIST chunk before "fmt ", and a 16-byte format chunk whose two following bytes
    // are lent to the extra-format size.
    const std::string path =
        Make("list.wav", RiffWave({Chunk("LIST", {'I', 'N', 'F', 'O', 1, 2, 3}),
                                   Chunk("fmt ", PcmFormat(2, 48000, 16)),
                                   Chunk("data", BytesOf({1, -1, 2, -2}))}));
    WavSource w;
    ASSERT_TRUE(w.Open(path, WavSource::Geometry::Playback));
    EXPECT_EQ(w.SourceFormat().formatTag, 1);
    EXPECT_EQ(w.OutFormat().formatTag, 1);
    EXPECT_EQ(w.OutFormat().samplesPerSec, 48000u);
    // The offset passes the RIFF header (12), the LIST header (8), its 7 bytes with their pad (8),
    // the format header (8) and the 16-byte record. The two bytes found there are the "da" of the
    // next chunk's name, so the size reads as 0x6164. It has to do no harm, since plain PCM has no
    // extra bytes.
    EXPECT_EQ(w.SourceFormat().extraSize, ReadU16(ReadFileBytes(path), 12 + 8 + 8 + 8 + 16));
    EXPECT_EQ(w.DataOffset(), 12 + 16 + 24 + 8); // RIFF, LIST with pad, fmt, data header
    EXPECT_FALSE(w.PositionIsReadAhead());
}

TEST_F(WavFixture, RefusedFilesShowTheirMessage) {
    struct Case {
        const char* name;
        Bytes bytes;
        unsigned message;
    };
    const Bytes data = Chunk("data", Bytes(16, 0));
    // Each case names the text it must lead to; only the six channels have a text of their own.
    // For the numbers: an alignment of 6 fails because 16-bit stereo takes 4, and a rate of 2^30
    // times 4 bytes is 2^32, which is 0 in 32 bits.
    const Case cases[] = {
        {"not RIFF", Bytes(64, 'x'), IDS_NOT_WAVE},
        {"RIFF but not WAVE",
         [] {
             Bytes b = RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16))});
             std::copy_n("AVI ", 4, b.begin() + 8);
             return b;
         }(),
         IDS_NOT_WAVE},
        {"no fmt chunk", RiffWave({data}), IDS_NOT_WAVE},
        {"no channels", RiffWave({Chunk("fmt ", PcmFormat(0, 44100, 16)), data}), IDS_NOT_WAVE},
        {"six channels", RiffWave({Chunk("fmt ", PcmFormat(6, 44100, 16)), data}), IDS_NOT_STEREO},
        // The three below would overflow the buffers or loop on nonsense geometry.
        {"24-bit", RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 24)), data}), IDS_NOT_WAVE},
        {"32-bit", RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 32)), data}), IDS_NOT_WAVE},
        {"block alignment 0",
         RiffWave({Chunk("fmt ", FormatBody(1, 2, 44100, 176400, 0, 16)), data}), IDS_NOT_WAVE},
        {"no data chunk", RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16))}), IDS_NOT_WAVE},
        // Block alignments that are not the frame size; above one block, an alignment
        // once rounded the playback block to nothing.
        {"block alignment 2048",
         RiffWave({Chunk("fmt ", FormatBody(1, 2, 44100, 176400, 2048, 16)), data}), IDS_NOT_WAVE},
        {"block alignment 6",
         RiffWave({Chunk("fmt ", FormatBody(1, 2, 44100, 176400, 6, 16)), data}), IDS_NOT_WAVE},
        {"8-bit with block alignment 4",
         RiffWave({Chunk("fmt ", FormatBody(1, 2, 22050, 44100, 4, 8)), data}), IDS_NOT_WAVE},
        // Tags whose bytes are not integer PCM.
        {"IEEE float", RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16, 3)), data}), IDS_NOT_WAVE},
        {"A-law", RiffWave({Chunk("fmt ", PcmFormat(2, 8000, 8, 6)), data}), IDS_NOT_WAVE},
        {"mu-law", RiffWave({Chunk("fmt ", PcmFormat(2, 8000, 8, 7)), data}), IDS_NOT_WAVE},
        {"ADPCM", RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16, 2)), data}), IDS_NOT_WAVE},
        {"extensible float", RiffWave({Chunk("fmt ", ExtensibleFormat(16, 3)), data}),
         IDS_NOT_WAVE},
        {"extensible without its sub-format",
         RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16, 0xFFFE)), data}), IDS_NOT_WAVE},
        // A format chunk shorter than its record, whatever follows it.
        {"14-byte format chunk",
         [] {
             Bytes format = PcmFormat(2, 44100, 16);
             // The cut takes off the last two bytes of the record, the bits per sample.
             format.resize(14);
             // The bytes after it would make a valid record of 16-bit stereo.
             return RiffWave({Chunk("fmt ", format), Chunk("data", Bytes{16, 0, 1, 2})});
         }(),
         IDS_NOT_WAVE},
        // Rates no PCM file uses: a 0.1 s block of no bytes, bytes per second that wrap.
        {"rate 0", RiffWave({Chunk("fmt ", PcmFormat(2, 0, 16)), data}), IDS_NOT_WAVE},
        {"rate 9", RiffWave({Chunk("fmt ", PcmFormat(2, 9, 16)), data}), IDS_NOT_WAVE},
        {"rate 999", RiffWave({Chunk("fmt ", PcmFormat(2, 999, 16)), data}), IDS_NOT_WAVE},
        {"rate 384001", RiffWave({Chunk("fmt ", PcmFormat(2, 384001, 16)), data}), IDS_NOT_WAVE},
        {"rate 2^30", RiffWave({Chunk("fmt ", PcmFormat(2, 1u << 30, 16)), data}), IDS_NOT_WAVE},
        {"empty file", Bytes{}, IDS_NOT_WAVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavSource w;
        // Making the file is part of this call, and the engine's open below reads the same file
        // again. Both ways in must refuse it with the same text.
        ExpectMessage(w.Open(Make("bad.wav", c.bytes), WavSource::Geometry::Export), c.message);
        EXPECT_FALSE(w.IsOpen());
        ExpectMessage(engine.OpenWav(dir.Path("bad.wav")), c.message);
    }
    const Result missing = engine.OpenWav(dir.Path("does-not-exist.wav"));
    // A missing file has its own kind of error and carries the system's reason, which the message
    // quotes with a full stop added.
    EXPECT_EQ(missing.kind, ErrorKind::CannotOpen);
    EXPECT_EQ(missing.reason, "No such file or directory");
    // Said as it is: the format is not to blame.
    ExpectMessage(missing, "This file cannot be played.\nNo such file or directory.");
}

// An extensible record with the PCM sub-format is the plain PCM file it describes;
// the rates at the ends of the accepted range, and mono, open too.
TEST_F(WavFixture, ExtensiblePcmAndTheEdgeRatesOpenAsPlainPcm) {
    const Bytes samples = BytesOf({100, -100, 2000, -2000});
    struct Case {
        const char* name;
        Bytes format;
        std::uint16_t bits;
    };
    const Case cases[] = {
        {"extensible 16-bit", ExtensibleFormat(16, 1), 16},
        {"extensible 8-bit", ExtensibleFormat(8, 1), 8},
        {"rate 1000", PcmFormat(2, 1000, 16), 16},
        {"rate 384000", PcmFormat(2, 384000, 16), 16},
        // Mono plays as mono, as a mono MP3 does.
        {"mono 16-bit", PcmFormat(1, 44100, 16), 16},
        {"mono 8-bit", PcmFormat(1, 22050, 8), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavSource w;
        ASSERT_TRUE(
            w.Open(Make("x.wav", RiffWave({Chunk("fmt ", c.format), Chunk("data", samples)})),
                   WavSource::Geometry::Export));
        EXPECT_EQ(w.OutFormat().formatTag, 1);
        EXPECT_EQ(w.SourceFormat().bitsPerSample, c.bits);
        // Sized by BlockSize, the output size, and not by ReadSize: 8-bit samples grow to twice
        // their bytes in this buffer.
        std::vector<std::uint8_t> block(w.BlockSize());
        // All 8 bytes of data fit in one block, even at 1000 Hz, where a tenth of a second is 400
        // bytes. 16-bit files give 8 * 16 / 16 = 8 bytes, 8-bit ones 8 * 16 / 8 = 16.
        EXPECT_EQ(w.ReadBlock(block.data()).bytes, 8u * 16 / c.bits);
    }
}

TEST_F(WavFixture, NamesThatAreNoRegularFileAreRefusedAtOnce) {
    ::mkfifo(dir.Path("fifo.wav").c_str(), 0600);
    std::filesystem::create_directory(dir.Path("folder.wav"));
    // An ordinary open of a FIFO for reading waits for a writer, which never comes here, and
    // /dev/zero has no end. The kind of file must be settled before either can hold up the test.
    for (const std::string& path :
         {std::string("/dev/zero"), dir.Path("fifo.wav"), dir.Path("folder.wav")}) {
        SCOPED_TRACE(path);
        WavSource w;
        const Result r = w.Open(path, WavSource::Geometry::Export);
        EXPECT_EQ(r.kind, ErrorKind::NotRegularFile);
        EXPECT_NE(r.reason.find("not a regular file"), std::string::npos) << r.reason;
        ExpectMessage(r, "This file cannot be played.\nIt " + r.reason + ".");
    }
}

// The old file is given up before the new one is judged. After a refusal nothing is open and there
// is no output buffer, so a caller can't fall back on the file that was playing.
TEST_F(WavFixture, OpenWavClosesThePreviousFileEvenWhenTheNewOneIsRefused) {
    ASSERT_TRUE(engine.OpenWav(Make("a.wav", Wav16({1, 2, 3, 4}))));
    EXPECT_FALSE(engine.OpenWav(Make("six.wav", Wav16({1, 2, 3, 4, 5, 6}, 6))));
    EXPECT_FALSE(engine.IsOpen());
    EXPECT_EQ(engine.OutBuffer(0), nullptr);
}

TEST_F(WavFixture, ReadsStopAtTheEndOfTheDataChunk) {
    // Bytes of a chunk after "data" are not sound.
    const std::string path =
        Make("tail.wav", RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16)),
                                   Chunk("data", BytesOf({100, 200, 300, 400, 500, 600})),
                                   Chunk("LIST", Bytes(3000, 0x55))}));
    WavSource wav;
    ASSERT_TRUE(wav.Open(path, WavSource::Geometry::Playback));
    std::vector<std::uint8_t> buf(wav.BlockSize());
    // The data is 12 bytes and a block 1024, so a read bounded only by the block would run on into
    // the LIST chunk, which is long enough to fill it.
    const BlockRead first = wav.ReadBlock(buf.data());
    EXPECT_EQ(first.bytes, 12u);
    EXPECT_TRUE(first.last);
    // A block that holds the last sound is marked last but not drained. Only the next read, which
    // finds nothing, is drained, and its error of 0 tells the end from a failed read.
    EXPECT_FALSE(first.drained);
    const BlockRead second = wav.ReadBlock(buf.data());
    EXPECT_EQ(second.bytes, 0u);
    EXPECT_TRUE(second.drained);
    EXPECT_EQ(second.error, 0);
    EXPECT_EQ(wav.Length(), 12);
}

TEST_F(WavFixture, SeekRoundsDownToTheBlockAlignmentAndRewindReturnsToTheData) {
    std::vector<std::int16_t> samples(2000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(i);
    ASSERT_TRUE(engine.OpenWav(Make("s.wav", Wav16(samples))));
    // Byte 1001 lies inside the 4-byte frame that starts at 1000. Starting there would swap halves
    // of samples and the channels, so the seek goes back to the frame's start.
    engine.Seek(1001);
    EXPECT_EQ(engine.GetPosition(), 1000);
    WavSource wav;
    ASSERT_TRUE(wav.Open(dir.Path("s.wav"), WavSource::Geometry::Playback));
    EXPECT_EQ(wav.Seek(1001), 1000);
    std::uint8_t b[4];
    ASSERT_EQ(wav.Read(b, 4), 4);
    // Puts the little-endian sample together. Each sample holds its own index, and 500 needs both
    // bytes (0xF4, 0x01), so a seek that is off by even one byte shows.
    EXPECT_EQ(b[0] | b[1] << 8, 500); // sample 500 starts at data byte 1000
    wav.Rewind();
    EXPECT_EQ(wav.ReadPosition(), 0);
    EXPECT_EQ(engine.GetBytesPerSecond(), 176400.0);
    // The place is given as a data byte, 1000 / 4 = 250 frames, and doesn't depend on the read
    // position, which has just gone back to 0.
    EXPECT_EQ(wav.FramesAt(1000), 250);
}

} // namespace
