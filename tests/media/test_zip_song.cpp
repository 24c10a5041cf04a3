// Zipped songs: which member is the song and its companions, the archives that are
// refused and why (hostile names, bombs, damage), and the song read from the archive
// exactly as the file inside it.
#include "media/CdgDecoder.h"
#include "media/CdgFinder.h"
#include "media/LyricsFinder.h"
#include "media/OpenAudioSource.h"
#include "media/TagReader.h"
#include "media/ZipSong.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The shell's quoting of one word.
std::string Quoted(const std::string& word) {
    std::string q = "'";
    for (const char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The fixtures: a short tagged MP3, graphics and lyrics, in a folder of their own.
struct ZipSongs : ::testing::Test {
    TempDir dir;
    std::string files = dir.Path("files");

    void SetUp() override {
        fs::create_directories(files);
        ASSERT_EQ(Shell("sox -n -r 44100 -c 2 " + Quoted(files + "/t.wav") +
                        " synth 1 sine 440 sine 660 2>/dev/null && lame --quiet --tt 'Zip Title' "
                        "--ta 'Zip Artist' " +
                        Quoted(files + "/t.wav") + " " + Quoted(files + "/Song.mp3")),
                  0);
        fs::remove(files + "/t.wav");
        Bytes cdg(24 * 300);
        for (std::size_t i = 0; i < cdg.size(); ++i)
            cdg[i] = std::uint8_t(i * 7);
        WriteFile(files + "/Song.cdg", cdg);
        const std::string lrc = "[00:00.50]first line\n[00:00.90]second line\n";
        WriteFile(files + "/Song.lrc", Bytes(lrc.begin(), lrc.end()));
    }
    // Copies the fixtures under the names given (archive name -> fixture) and zips
    // them with the zip tool; the archive's path.
    std::string Zip(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& members) {
        const std::string stage = dir.Path("stage-" + name);
        fs::create_directories(stage);
        std::string list;
        for (const auto& [member, fixture] : members) {
            fs::create_directories(fs::path(stage + "/" + member).parent_path());
            fs::copy_file(files + "/" + fixture, stage + "/" + member);
            list += " " + Quoted(member);
        }
        const std::string zip = dir.Path(name);
        EXPECT_EQ(Shell("cd " + Quoted(stage) + " && zip -q -X " + Quoted(zip) + list), 0);
        fs::remove_all(stage);
        return zip;
    }
};

// Replaces every occurrence of from by to (of the same length) in the file: a
// member's name is stored twice, in its local header and in the directory.
void Patch(const std::string& path, const std::string& from, const std::string& to) {
    Bytes bytes = ReadFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    int found = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
        std::copy(to.begin(), to.end(), bytes.begin() + std::ptrdiff_t(at));
        ++found;
    }
    ASSERT_EQ(found, 2) << from;
    WriteFile(path, bytes);
}

// Sets the first member's uncompressed size, in its local header and in the directory.
void SetClaimedSize(const std::string& path, std::uint32_t size) {
    Bytes b = ReadFileBytes(path);
    const auto put = [&b, size](std::size_t at) {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(size >> (8 * i));
    };
    ASSERT_EQ(ReadU32(b, 0), 0x04034b50u);
    put(22);
    const std::string text(b.begin(), b.end());
    const std::size_t central = text.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    put(central + 24);
    WriteFile(path, b);
}

// The process's open descriptors: a refused archive or a read song leaves none open.
std::size_t OpenDescriptors() {
    return std::size_t(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Opens the archive and reads its song as the player does: the first failure.
Result OpenAndRead(ZipSong& zip, const std::string& path) {
    Result r = zip.Open(path);
    int fd = -1;
    if (r)
        r = zip.ReadSongToMemoryFile(fd);
    if (fd >= 0)
        ::close(fd);
    return r;
}

TEST_F(ZipSongs, FindsTheSongAndItsCompanionsOrRefusesTheArchiveWithAReason) {
    struct Case {
        const char* name;
        std::function<std::string()> make;
        const char* song; // nullptr: refused
        const char* graphics;
        const char* lyrics;
        const char* reason; // part of the refusal's reason
    };
    const Case cases[] = {
        {"MP3+G pair",
         [&] {
             return Zip("pair.zip", {{"Song.mp3", "Song.mp3"}, {"Song.cdg", "Song.cdg"}});
         },
         "Song.mp3", "Song.cdg", "", nullptr},
        {"MP3 alone",
         [&] {
             return Zip("alone.zip", {{"Song.mp3", "Song.mp3"}});
         },
         "Song.mp3", "", "", nullptr},
        {"MP3 and LRC",
         [&] {
             return Zip("lrc.zip", {{"Song.mp3", "Song.mp3"}, {"Song.lrc", "Song.lrc"}});
         },
         "Song.mp3", "", "Song.lrc", nullptr},
        {"upper-case names",
         [&] {
             return Zip("upper.zip", {{"SONG.MP3", "Song.mp3"}, {"song.CDG", "Song.cdg"}});
         },
         "SONG.MP3", "song.CDG", "", nullptr},
        {"in a subfolder",
         [&] {
             return Zip("sub.zip", {{"SC8125-01/Song.mp3", "Song.mp3"},
                                    {"SC8125-01/Song.cdg", "Song.cdg"},
                                    {"SC8125-01/Song.lrc", "Song.lrc"}});
         },
         "SC8125-01/Song.mp3", "SC8125-01/Song.cdg", "SC8125-01/Song.lrc", nullptr},
        {"graphics of another name, the only ones",
         [&] {
             return Zip("other.zip", {{"Song.mp3", "Song.mp3"}, {"disc.cdg", "Song.cdg"}});
         },
         "Song.mp3", "disc.cdg", "", nullptr},
        {"another system's litter",
         [&] {
             return Zip("mac.zip", {{"Song.mp3", "Song.mp3"},
                                    {"__MACOSX/._Song.mp3", "Song.cdg"},
                                    {"._x.mp3", "Song.cdg"}});
         },
         "Song.mp3", "", "", nullptr},
        {"two songs",
         [&] {
             return Zip("two.zip", {{"Song.mp3", "Song.mp3"}, {"Other.mp3", "Song.mp3"}});
         },
         nullptr, "", "", "several songs"},
        {"no song",
         [&] {
             return Zip("none.zip", {{"Song.cdg", "Song.cdg"}, {"Song.lrc", "Song.lrc"}});
         },
         nullptr, "", "", "holds no song"},
        {"a song inside a zip inside",
         [&] {
             const std::string inner = Zip("inner.zip", {{"Song.mp3", "Song.mp3"}});
             fs::copy_file(inner, files + "/inner.zip");
             return Zip("nested.zip", {{"inner.zip", "inner.zip"}});
         },
         nullptr, "", "", "holds no song"},
        {"../ member",
         [&] {
             const std::string z = Zip("up.zip", {{"xxxevil.mp3", "Song.mp3"}});
             Patch(z, "xxxevil.mp3", "../evil.mp3");
             return z;
         },
         nullptr, "", "", "\"../evil.mp3\" would leave the archive"},
        {"..\\ member, a companion",
         [&] {
             const std::string z =
                 Zip("back.zip", {{"Song.mp3", "Song.mp3"}, {"ab/xxx.cdg", "Song.cdg"}});
             Patch(z, "ab/xxx.cdg", "..\\..\\.cdg");
             return z;
         },
         nullptr, "", "", "would leave the archive"},
        {"absolute member",
         [&] {
             const std::string z = Zip("abs.zip", {{"xtmp/evil.mp3", "Song.mp3"}});
             Patch(z, "xtmp/evil.mp3", "/tmp/evil.mp3");
             return z;
         },
         nullptr, "", "", "\"/tmp/evil.mp3\" would leave the archive"},
        {"a bomb: inflates past its claimed size",
         [&] {
             WriteFile(files + "/zeros.wav", Bytes(std::size_t(8) << 20, 0));
             const std::string z = Zip("bomb.zip", {{"zeros.wav", "zeros.wav"}});
             SetClaimedSize(z, 4096);
             return z;
         },
         nullptr, "", "", "holds more than the archive says"},
        {"a member claiming more than any song",
         [&] {
             const std::string z = Zip("huge.zip", {{"Song.mp3", "Song.mp3"}});
             SetClaimedSize(z, 0xF0000000u);
             return z;
         },
         nullptr, "", "", "larger than 512 MiB"},
        {"truncated",
         [&] {
             const std::string z =
                 Zip("cut.zip", {{"Song.mp3", "Song.mp3"}, {"Song.cdg", "Song.cdg"}});
             Bytes b = ReadFileBytes(z);
             b.resize(b.size() / 2);
             WriteFile(z, b);
             return z;
         },
         nullptr, "", "", "cannot be read"},
        {"a byte of the song flipped",
         [&] {
             const std::string z = Zip("flip.zip", {{"Song.mp3", "Song.mp3"}});
             Bytes b = ReadFileBytes(z);
             b[30 + 8 + 2000] ^= 0x55; // inside the member's data
             WriteFile(z, b);
             return z;
         },
         nullptr, "", "", "member \"Song.mp3\""},
        {"encrypted",
         [&] {
             const std::string z = dir.Path("secret.zip");
             EXPECT_EQ(
                 Shell("cd " + Quoted(files) + " && zip -q -P secret " + Quoted(z) + " Song.mp3"),
                 0);
             return z;
         },
         nullptr, "", "", "encrypted"},
        {"not a zip at all",
         [&] {
             WriteFile(dir.Path("junk.zip"), Bytes(5000, 'j'));
             return dir.Path("junk.zip");
         },
         nullptr, "", "", "cannot be read: not a zip archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        const auto before = std::set<fs::path>(fs::directory_iterator(dir.Dir()), {});
        const std::size_t descriptors = OpenDescriptors();
        ZipSong zip;
        const Result r = OpenAndRead(zip, path);
        // Nothing is ever written beside the archive.
        EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(dir.Dir()), {}), before);
        if (!c.song) {
            EXPECT_EQ(r.kind, ErrorKind::BadArchive) << r.reason;
            EXPECT_TRUE(Contains(r.reason, c.reason)) << r.reason;
            EXPECT_EQ(r.path, path);
            std::unique_ptr<AudioSource> source;
            const Result played = OpenAudioSource(path, SourceUse::Playback, source);
            EXPECT_EQ(played.kind, ErrorKind::BadArchive);
            EXPECT_FALSE(source);
            zip.Close(); // an archive refused only when its song is read stays open till then
            EXPECT_EQ(OpenDescriptors(), descriptors);
            continue;
        }
        ASSERT_TRUE(r) << r.reason;
        EXPECT_EQ(zip.Contents().song, c.song);
        EXPECT_EQ(zip.Contents().graphics, c.graphics);
        EXPECT_EQ(zip.Contents().lyrics, c.lyrics);
        EXPECT_EQ(zip.Contents().songBytes, fs::file_size(files + "/Song.mp3"));
        EXPECT_EQ(FindCdgBeside(path), *c.graphics ? path : std::string());
        ZipSongContents listed;
        EXPECT_TRUE(ZipSong::List(path, listed));
        EXPECT_EQ(listed.song, c.song);
        EXPECT_EQ(listed.members, zip.Contents().members);
        {
            std::unique_ptr<AudioSource> source;
            EXPECT_TRUE(OpenAudioSource(path, SourceUse::Playback, source));
            EXPECT_EQ(OpenDescriptors(), descriptors + 2); // the archive's and the source's
        }
        zip.Close();
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

// Every byte of a small archive flipped in turn: each opens, or is refused with a
// reason, and never crashes or reads past its memory.
TEST_F(ZipSongs, DamageAnywhereGivesAReason) {
    const Bytes good =
        ReadFileBytes(Zip("pair.zip", {{"Song.mp3", "Song.mp3"}, {"Song.cdg", "Song.cdg"}}));
    int refused = 0;
    for (std::size_t at = 0; at < good.size(); at += 13) {
        Bytes b = good;
        b[at] ^= 0xA5;
        ZipSong zip;
        Result r = zip.OpenMemory(b.data(), b.size());
        std::vector<std::uint8_t> bytes;
        if (r)
            r = zip.ReadMember(zip.Contents().song, ZipSong::kMaxSongBytes, bytes);
        if (!r) {
            ++refused;
            EXPECT_FALSE(r.reason.empty()) << at;
        }
    }
    EXPECT_GT(refused, 0);
}

// The song from the archive is the file inside it, sample for sample, and so are
// its length and format.
TEST_F(ZipSongs, TheZippedSongDecodesExactlyAsTheFileInside) {
    const std::string zip = Zip("pair.zip", {{"Song.mp3", "Song.mp3"}, {"Song.cdg", "Song.cdg"}});
    const auto decode = [](const std::string& path, std::int64_t& length) {
        std::unique_ptr<AudioSource> source;
        const Result r = OpenAudioSource(path, SourceUse::Export, source);
        EXPECT_TRUE(r) << r.reason;
        Bytes pcm;
        if (!source)
            return pcm;
        length = source->LengthFrames();
        std::vector<std::uint8_t> block(source->BlockSize());
        for (;;) {
            const BlockRead read = source->ReadBlock(block.data());
            EXPECT_EQ(read.error, 0);
            if (read.drained)
                break;
            pcm.insert(pcm.end(), block.begin(), block.begin() + read.bytes);
            if (read.last)
                break;
        }
        return pcm;
    };
    std::int64_t bareLength = -1, zippedLength = -2;
    const Bytes bare = decode(files + "/Song.mp3", bareLength);
    const Bytes zipped = decode(zip, zippedLength);
    EXPECT_GT(bare.size(), 44100u * 2);
    EXPECT_EQ(zipped, bare);
    EXPECT_EQ(zippedLength, bareLength);
}

// The graphics, the lyrics and the tags come from inside the archive; the title
// falls back to the archive's name.
TEST_F(ZipSongs, CompanionsAndTagsComeFromInside) {
    const std::string pair = Zip("pair.zip", {{"Song.mp3", "Song.mp3"}, {"Song.cdg", "Song.cdg"}});
    CdgDecoder cdg;
    ASSERT_TRUE(cdg.Open(FindCdgBeside(pair))) << cdg.ErrorReason();
    EXPECT_EQ(cdg.PacketCount(), 300u);

    Lyrics tags;
    ASSERT_TRUE(TagReader::Read(pair, tags));
    EXPECT_EQ(tags.title, "Zip Title");
    EXPECT_EQ(tags.artist, "Zip Artist");
    EXPECT_GT(tags.lengthMs, 900);

    const std::string withLrc =
        Zip("Words Song.zip", {{"Words/Song.MP3", "Song.mp3"}, {"Words/Song.LRC", "Song.lrc"}});
    const Lyrics lyrics = LyricsFinder::Load(withLrc);
    ASSERT_EQ(lyrics.lines.size(), 2u);
    EXPECT_EQ(lyrics.lines[1].text, "second line");
    EXPECT_EQ(lyrics.artist, "Zip Artist");

    // An archive without graphics shows none, even with a graphics file beside it.
    const std::string alone = Zip("alone.zip", {{"Song.mp3", "Song.mp3"}});
    fs::copy_file(files + "/Song.cdg", dir.Path("alone.cdg"));
    EXPECT_EQ(FindCdgBeside(alone), "");
    EXPECT_FALSE(cdg.Open(alone));

    // Untagged, the archive's name is the title, not the member's.
    WriteFile(files + "/plain.wav", Wav16(std::vector<std::int16_t>(2000, 100)));
    const std::string untagged = Zip("SC0001-02 - Band - Tune.zip", {{"track.wav", "plain.wav"}});
    EXPECT_EQ(LyricsFinder::Load(untagged).title, "SC0001-02 - Band - Tune");
}

// A song that the archive holds intact but that is no song: the reason names the
// archive, never the memory file it was read into.
TEST_F(ZipSongs, AFailureInsideNamesTheArchive) {
    WriteFile(files + "/noise.mp3", Bytes(3000, 0x11));
    const std::string zip = Zip("noise.zip", {{"noise.mp3", "noise.mp3"}});
    std::unique_ptr<AudioSource> source;
    const Result r = OpenAudioSource(zip, SourceUse::Playback, source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.path, zip);
    EXPECT_FALSE(Contains(r.reason, "/proc/"));
}

// karaphon-cook cooks a zipped song exactly as the MP3 inside, names the output after
// the archive, and leaves nothing else anywhere: not beside it, not in the
// temporary folder.
TEST_F(ZipSongs, CookWritesTheSameBytesAsForTheFileInside) {
    const std::string zip = Zip("pair.zip", {{"Song.mp3", "Song.mp3"}, {"Song.cdg", "Song.cdg"}});
    const std::string tmp = dir.Path("tmp");
    fs::create_directories(tmp);
    const std::string cook =
        std::string("TMPDIR=") + Quoted(tmp) + " " + Quoted(KARAPHON_COOK_BIN) + " -q ";
    ASSERT_EQ(Shell(cook + Quoted(files + "/Song.mp3")), 0);
    const auto before = std::set<fs::path>(fs::directory_iterator(dir.Dir()), {});
    ASSERT_EQ(Shell(cook + Quoted(zip)), 0);
    auto after = std::set<fs::path>(fs::directory_iterator(dir.Dir()), {});
    EXPECT_EQ(after.erase(dir.Path("pair.cooked.wav")), 1u);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty(tmp));
    const Bytes cooked = ReadFileBytes(dir.Path("pair.cooked.wav"));
    EXPECT_GT(cooked.size(), 44100u * 4);
    EXPECT_EQ(cooked, ReadFileBytes(files + "/Song.cooked.wav"));

    // A refused archive is named with its reason, and nothing is written.
    const std::string two = Zip("two.zip", {{"a.mp3", "Song.mp3"}, {"b.mp3", "Song.mp3"}});
    const CommandOutput out = ReadCommandOutput(cook + Quoted(two) + " 2>&1");
    EXPECT_FALSE(out.ok);
    const std::string text(out.bytes.begin(), out.bytes.end());
    EXPECT_TRUE(Contains(text, two + ": the archive holds several songs")) << text;
    EXPECT_FALSE(fs::exists(dir.Path("two.cooked.wav")));
}

} // namespace
