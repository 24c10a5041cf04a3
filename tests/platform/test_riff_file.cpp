#include "platform/audio/RiffFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

TEST(RiffFile, DescendFindsFormAndChunksSkippingOddSizedOnesWithPad) {
    TempDir dir;
    const std::string path = dir.Path("a.wav");
    // "LIST" of odd size 3 (with pad) before "fmt ", then "data".
    WriteFile(path, RiffWave({Chunk("junk", {1, 2, 3}), Chunk("fmt ", PcmFormat(2, 44100, 16)),
                              Chunk("data", {9, 8, 7, 6})}));
    RiffFile f;
    ASSERT_TRUE(f.OpenRead(path));
    ChunkInfo riff;
    riff.fccType = MakeFourCC("WAVE");
    ASSERT_TRUE(f.Descend(riff, nullptr, RiffFile::kFindRiff));
    EXPECT_EQ(riff.dataOffset, 8);
    EXPECT_EQ(f.Tell(), 12);

    ChunkInfo ck;
    ck.ckid = MakeFourCC("fmt ");
    ASSERT_TRUE(f.Descend(ck, &riff, RiffFile::kFindChunk));
    EXPECT_EQ(ck.cksize, 16u);
    EXPECT_EQ(ck.dataOffset, 12 + 8 + 4 + 8); // junk chunk: 8 + 3 + pad
    ASSERT_TRUE(f.Ascend(ck));
    ck.ckid = MakeFourCC("data");
    ASSERT_TRUE(f.Descend(ck, &riff, RiffFile::kFindChunk));
    unsigned char b[4];
    EXPECT_EQ(f.Read(b, 4), 4);
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(f.Read(b, 4), 0);

    // A chunk the form does not hold is not found.
    f.Seek(12, SEEK_SET);
    ChunkInfo missing;
    missing.ckid = MakeFourCC("cue ");
    EXPECT_FALSE(f.Descend(missing, &riff, RiffFile::kFindChunk));
}

TEST(RiffFile, SearchStopsAtTheParentAndSurvivesAbsurdSizes) {
    TempDir dir;
    const std::string path = dir.Path("b.wav");
    Bytes file = RiffWave({Chunk("fmt ", PcmFormat(2, 44100, 16))});
    Bytes bogus;
    AppendTag(bogus, "zzzz");
    AppendU32(bogus, 0xFFFFFFF0u); // runs far past the end of the file
    file.insert(file.begin() + 12, bogus.begin(), bogus.end());
    WriteFile(path, file);
    RiffFile f;
    ASSERT_TRUE(f.OpenRead(path));
    ChunkInfo riff;
    riff.fccType = MakeFourCC("WAVE");
    ASSERT_TRUE(f.Descend(riff, nullptr, RiffFile::kFindRiff));
    ChunkInfo ck;
    ck.ckid = MakeFourCC("fmt ");
    EXPECT_FALSE(f.Descend(ck, &riff, RiffFile::kFindChunk));
}

// A form whose size ends inside the file, before a chunk the search wants: the chunk
// lies in the file but not in the form, so the search under the form does not find it,
// while a search without a parent does. For a chunk that ends exactly at the form's
// end and for one that straddles it.
TEST(RiffFile, SearchStopsAtTheParentsEndInsideTheFile) {
    const Bytes junk = Chunk("junk", Bytes(20, 0)); // 28 bytes
    const Bytes fmt = Chunk("fmt ", PcmFormat(2, 44100, 16));
    for (const std::uint32_t formSize : {4u + 28u, 4u + 28u + 4u}) {
        SCOPED_TRACE(formSize);
        TempDir dir;
        Bytes file;
        AppendTag(file, "RIFF");
        AppendU32(file, formSize);
        AppendTag(file, "WAVE");
        file.insert(file.end(), junk.begin(), junk.end());
        file.insert(file.end(), fmt.begin(), fmt.end());
        WriteFile(dir.Path("c.wav"), file);
        RiffFile f;
        ASSERT_TRUE(f.OpenRead(dir.Path("c.wav")));
        ChunkInfo riff;
        riff.fccType = MakeFourCC("WAVE");
        ASSERT_TRUE(f.Descend(riff, nullptr, RiffFile::kFindRiff));
        ChunkInfo ck;
        ck.ckid = MakeFourCC("fmt ");
        EXPECT_FALSE(f.Descend(ck, &riff, RiffFile::kFindChunk));
        f.Seek(12, SEEK_SET);
        EXPECT_TRUE(f.Descend(ck, nullptr, RiffFile::kFindChunk));
        EXPECT_EQ(ck.dataOffset, 12 + 28 + 8);
    }
}

TEST(RiffFile, CreatedChunksGetTheirSizesAndPadOnAscend) {
    TempDir dir;
    const std::string path = dir.Path("out.wav");
    {
        RiffFile f;
        ASSERT_TRUE(f.Create(path));
        ChunkInfo riff;
        riff.fccType = MakeFourCC("WAVE");
        ASSERT_TRUE(f.CreateChunk(riff, RiffFile::kCreateRiff));
        ChunkInfo data;
        data.ckid = MakeFourCC("data");
        ASSERT_TRUE(f.CreateChunk(data, 0));
        const unsigned char three[3] = {1, 2, 3};
        ASSERT_EQ(f.Write(three, 3), 3);
        ASSERT_TRUE(f.Ascend(data));
        EXPECT_EQ(data.cksize, 3u);
        ASSERT_TRUE(f.Ascend(riff));
        ASSERT_TRUE(f.Close());
    }
    const Bytes b = ReadFileBytes(path);
    ASSERT_EQ(b.size(), 12u + 8u + 4u);
    EXPECT_EQ(ReadU32(b, 4), b.size() - 8);
    EXPECT_EQ(ReadU32(b, 16), 3u);
    EXPECT_EQ(b.back(), 0); // pad byte
}

TEST(RiffFile, CreateTruncatesAndFailsWhereNoFileCanBe) {
    TempDir dir;
    const std::string path = dir.Path("t.bin");
    WriteFile(path, Bytes(100, 7));
    {
        RiffFile f;
        ASSERT_TRUE(f.Create(path));
        EXPECT_EQ(f.Size(), 0);
    }
    RiffFile g;
    EXPECT_FALSE(g.Create(dir.Path("no/such/dir/x.wav")));
    EXPECT_NE(g.LastError(), 0);
    EXPECT_FALSE(g.LastErrorText().empty());
    EXPECT_FALSE(g.OpenRead(dir.Dir().string())); // a directory is not a file
}

} // namespace
