// The scanner on real files: what is a song (pairs in any case, zips of one song,
// hostile zips), the fields from tags and names, damaged files reported without
// stopping the scan, rescans that read only what changed, and files that went.
#include "library/LibraryDatabase.h"
#include "library/LibraryScanner.h"
#include "tests/library/LibraryFiles.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// Each test gets its own directory, with the database beside the songs folder and not in it, so
// the scans do not meet the database file.
class LibraryScan : public ::testing::Test {
protected:
    void SetUp() override {
        m_songs = m_dir.Path("songs");
        fs::create_directories(m_songs + "/inner");
        ASSERT_TRUE(m_db.Open(m_dir.Path("library.sqlite")).ok());
        ASSERT_TRUE(m_db.AddFolder(m_songs).ok());
    }

    std::string P(const std::string& name) const { return m_songs + "/" + name; }

    // An empty list scans the library's own folders; a list such as {P("inner")} limits the scan
    // to those named. The scanner is new each time, so what a scan knows of the one before comes
    // from the database. Skipped files do not make it fail.
    ScanReport Scan() {
        LibraryScanner scanner(m_db);
        ScanReport report;
        EXPECT_TRUE(scanner.Scan({}, report).ok());
        return report;
    }

    // The library by path (and member), for the checks.
    std::map<std::string, LibrarySong> Songs() {
        std::map<std::string, LibrarySong> songs;
        for (LibrarySong& s : m_db.AllSongs()) {
            // The key drops the folder and its slash, so it reads like the name given to P; a song
            // in a zip adds its member, as in "zipped.zip|song.mp3". It is a copy, made before s
            // is moved into the map.
            std::string key = s.path.substr(m_songs.size() + 1);
            if (!s.member.empty())
                key += "|" + s.member;
            songs[key] = std::move(s);
        }
        return songs;
    }

    static std::set<std::string> SkippedNames(const ScanReport& report, const std::string& root) {
        std::set<std::string> names;
        for (const SkippedFile& f : report.skipped) {
            EXPECT_FALSE(f.reason.empty()) << f.path;
            names.insert(f.path.substr(root.size() + 1));
        }
        return names;
    }

    // Members are destroyed from last to first, so m_db goes before the directory its file lives
    // in.
    TempDir m_dir;
    std::string m_songs;
    LibraryDatabase m_db;
};

TEST_F(LibraryScan, TellsSongsFromOtherFiles) {
    const std::vector<char> cdg = RandomBytes(96, 1);
    WriteMp3(P("SC8125-01 - ABBA - Dancing Queen.mp3"));
    WriteBytes(P("SC8125-01 - ABBA - Dancing Queen.CDG"), cdg); // any case
    WriteMp3(P("inner/Two.mp3"));
    WriteBytes(P("inner/Two.Cdg"), cdg);
    WriteMp3(P("Three.mp3"));
    WriteBytes(P("three.cdg"), cdg); // another name: not its graphics, as the player sees it
    WriteMp3(P("Sung.MP3"));
    WriteBytes(P("Sung.lrc"), {'[', '0', '0', ':', '0', '0', ']', 'x'});
    // Graphics or lyrics without a song, other types and a hidden name are passed over in silence,
    // neither songs nor skipped. The hidden file holds noise, so reading it would put it in the
    // skipped list.
    WriteBytes(P("lonely.cdg"), cdg);
    WriteBytes(P("words.lrc"), {'x'});
    WriteBytes(P("cover.jpg"), RandomBytes(200, 2));
    WriteBytes(P("notes.txt"), {'h', 'i'});
    WriteBytes(P(".hidden.mp3"), RandomBytes(100, 3));
    WriteZip(P("ZZK001-02 - Sigur Rós - Hoppípolla.zip"),
             {{"Hoppipolla.mp3", Mp3Bytes()}, {"Hoppipolla.cdg", cdg}});
    // A zip with no song in it is ignored like any other file, while the one with two songs
    // further down is reported.
    WriteZip(P("pictures.zip"), {{"a.jpg", RandomBytes(50, 4)}});
    // An archive with a member that would leave it is refused whole, as the player
    // refuses it: never an entry it cannot play.
    WriteZip(P("Hostile - One.zip"), {{"../../evil.mp3", Mp3Bytes()}, {"good.mp3", Mp3Bytes()}});
    WriteZip(P("hostile-only.zip"), {{"/tmp/evil.mp3", Mp3Bytes()}, {"..\\evil.mp3", Mp3Bytes()}});
    // Damaged ones, each named.
    WriteBytes(P("empty.mp3"), {});
    WriteBytes(P("noise.mp3"), RandomBytes(20000, 5));
    WriteBytes(P("noise.flac"), RandomBytes(20000, 6));
    WriteBytes(P("broken.zip"), RandomBytes(3000, 7));
    WriteZip(P("bad member.zip"), {{"bad.mp3", RandomBytes(5000, 8)}});
    WriteZip(P("two songs.zip"), {{"a.mp3", Mp3Bytes()}, {"b.mp3", Mp3Bytes()}});

    const ScanReport report = Scan();
    EXPECT_EQ(SkippedNames(report, m_songs),
              (std::set<std::string>{"empty.mp3", "noise.mp3", "noise.flac", "broken.zip",
                                     "bad member.zip", "two songs.zip", "Hostile - One.zip",
                                     "hostile-only.zip"}));
    const auto songs = Songs();
    std::set<std::string> keys;
    for (const auto& [key, song] : songs)
        keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{
                        "SC8125-01 - ABBA - Dancing Queen.mp3", "inner/Two.mp3", "Three.mp3",
                        "Sung.MP3", "ZZK001-02 - Sigur Rós - Hoppípolla.zip|Hoppipolla.mp3"}));
    EXPECT_EQ(report.songs, 5);
    EXPECT_EQ(report.added, 5);
    EXPECT_FALSE(fs::exists(m_dir.Path("evil.mp3")));
    EXPECT_FALSE(fs::exists("/tmp/evil.mp3"));

    const LibrarySong& abba = songs.at("SC8125-01 - ABBA - Dancing Queen.mp3");
    EXPECT_TRUE(abba.graphics);
    EXPECT_EQ(abba.disc, "SC8125-01");
    EXPECT_EQ(abba.artist, "ABBA");
    EXPECT_EQ(abba.title, "Dancing Queen");
    EXPECT_GT(abba.durationMs, 0);
    // A scan measures no loudness, and the field stays empty rather than 0, which would pass for a
    // measured figure.
    EXPECT_FALSE(abba.loudness.has_value());
    EXPECT_TRUE(songs.at("inner/Two.mp3").graphics);
    EXPECT_FALSE(songs.at("Three.mp3").graphics);
    EXPECT_TRUE(songs.at("Sung.MP3").Lyrics());
    const LibrarySong& zipped = songs.at("ZZK001-02 - Sigur Rós - Hoppípolla.zip|Hoppipolla.mp3");
    EXPECT_TRUE(zipped.graphics);
    EXPECT_EQ(zipped.disc, "ZZK001-02"); // from the zip's name
    EXPECT_EQ(zipped.artist, "Sigur Rós");
    EXPECT_EQ(zipped.title, "Hoppípolla");
    EXPECT_EQ(zipped.durationMs, abba.durationMs);
}

TEST_F(LibraryScan, ALargeZippedMp3HasTheLengthAndTagsOfTheSameFileUnzipped) {
    // Large enough to be read from its start only when zipped.
    std::vector<char> big;
    // The sample is repeated until it fills at least twice kMp3StartBytes, so the start that is
    // read cannot be the whole member.
    while (big.size() < 2 * LibraryScanner::kMp3StartBytes)
        big.insert(big.end(), Mp3Bytes().begin(), Mp3Bytes().end());
    WriteBytes(P("plain.mp3"), big);
    TagMp3(P("plain.mp3"), "Björk", "Jóga");
    // Read back after tagging, so the zip member has the same bytes as the plain file, tags
    // included.
    std::ifstream in(P("plain.mp3"), std::ios::binary);
    // Without the extra parentheses around the first argument this would declare a function, not a
    // vector.
    const std::vector<char> tagged((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    WriteZip(P("zipped.zip"), {{"song.mp3", tagged}});
    Scan();
    const auto songs = Songs();
    const LibrarySong& plain = songs.at("plain.mp3");
    const LibrarySong& zipped = songs.at("zipped.zip|song.mp3");
    // This gives the tolerance below its meaning: two lengths of zero would be near each other
    // too.
    EXPECT_GT(plain.durationMs, 1000);
    EXPECT_NEAR(zipped.durationMs, plain.durationMs, 30);
    EXPECT_EQ(zipped.artist, "Björk");
    EXPECT_EQ(zipped.title, "Jóga");
}

TEST_F(LibraryScan, TagsWinOverTheName) {
    WriteMp3(P("SC1-01 - Wrong - Name.mp3"));
    TagMp3(P("SC1-01 - Wrong - Name.mp3"), "宇多田ヒカル", "First Love", "words of the song");
    WriteMp3(P("Artist Only - From Name.mp3"));
    // An empty artist tag does not count as one. Each field is chosen by itself, so the artist
    // comes from the name and the title from the tag.
    TagMp3(P("Artist Only - From Name.mp3"), "", "Tagged Title");
    Scan();
    const auto songs = Songs();
    const LibrarySong& tagged = songs.at("SC1-01 - Wrong - Name.mp3");
    EXPECT_EQ(tagged.artist, "宇多田ヒカル");
    EXPECT_EQ(tagged.title, "First Love");
    EXPECT_EQ(tagged.disc, "SC1-01");
    EXPECT_TRUE(tagged.tagLyrics);
    const LibrarySong& mixed = songs.at("Artist Only - From Name.mp3");
    EXPECT_EQ(mixed.artist, "Artist Only");
    EXPECT_EQ(mixed.title, "Tagged Title");
    ASSERT_EQ(m_db.Search("宇多田").size(), 1u);
}

TEST_F(LibraryScan, RescanReadsOnlyWhatChanged) {
    for (const char* name : {"A - One.mp3", "B - Two.mp3", "C - Three.mp3"})
        WriteMp3(P(name));
    WriteZip(P("D - Four.zip"), {{"four.mp3", Mp3Bytes()}});
    ScanReport first = Scan();
    ASSERT_EQ(first.added, 4);
    const auto before = Songs();

    // Same size and time: not read, even though its bytes are now noise.
    const std::int64_t mtime = MtimeNs(P("A - One.mp3"));
    WriteBytes(P("A - One.mp3"), RandomBytes(Mp3Bytes().size(), 9));
    SetMtimeNs(P("A - One.mp3"), mtime);
    // A new graphics file beside an unchanged song.
    WriteBytes(P("C - Three.cdg"), RandomBytes(96, 10));
    ScanReport second = Scan();
    // C counts as unchanged although its graphics flag turns on: the flag follows the file beside
    // it, and the song itself is not read again.
    EXPECT_EQ(second.unchanged, 4);
    EXPECT_EQ(second.added + second.updated + second.removed, 0);
    EXPECT_TRUE(second.skipped.empty());
    EXPECT_TRUE(Songs().at("C - Three.mp3").graphics);

    // A changed time makes it read: now it is damaged, reported, and out.
    SetMtimeNs(P("A - One.mp3"), mtime + 1000000000);
    fs::remove(P("B - Two.mp3"));
    ScanReport third = Scan();
    ASSERT_EQ(third.skipped.size(), 1u);
    EXPECT_EQ(third.skipped[0].path, P("A - One.mp3"));
    // A is removed because it is damaged and B because it is gone; C and D are the two unchanged.
    EXPECT_EQ(third.removed, 2);
    EXPECT_EQ(third.unchanged, 2);
    const auto after = Songs();
    EXPECT_EQ(after.size(), 2u);
    // Ids stay across scans.
    EXPECT_EQ(after.at("C - Three.mp3").id, before.at("C - Three.mp3").id);
    EXPECT_EQ(after.at("D - Four.zip|four.mp3").id, before.at("D - Four.zip|four.mp3").id);

    // The damaged file is named again without being read, and a mended one comes back.
    EXPECT_EQ(Scan().skipped.size(), 1u);
    WriteMp3(P("A - One.mp3"));
    // One second past the time at which it was found damaged, so the file differs from its skipped
    // state and is read.
    SetMtimeNs(P("A - One.mp3"), mtime + 2000000000);
    ScanReport mended = Scan();
    EXPECT_TRUE(mended.skipped.empty());
    // The damaged song had been removed, so it returns as an added one and not as an updated one;
    // with C and D that makes three.
    EXPECT_EQ(mended.added, 1);
    EXPECT_EQ(m_db.SongCount(), 3);
}

TEST_F(LibraryScan, KeepsTheSongsOfAMissingFolderAndRemovesARemovedOne) {
    WriteMp3(P("A - One.mp3"));
    WriteMp3(P("inner/B - Two.mp3"));
    Scan();
    ASSERT_EQ(m_db.SongCount(), 2);
    // An unplugged disk is not an empty one.
    const std::string moved = m_dir.Path("moved");
    fs::rename(m_songs, moved);
    // The folder's path does not exist now, yet the scan succeeds: it names the folder as missing
    // and removes none of its songs.
    ScanReport report = Scan();
    EXPECT_EQ(report.missingFolders.size(), 1u);
    EXPECT_EQ(m_db.SongCount(), 2);
    fs::rename(moved, m_songs);
    // Rescanning only the inner folder leaves the rest alone.
    fs::remove(P("inner/B - Two.mp3"));
    LibraryScanner scanner(m_db);
    // The inner folder was never added by itself; it is enough that it lies in a folder of the
    // library.
    ASSERT_TRUE(scanner.Scan({P("inner")}, report).ok());
    EXPECT_EQ(report.removed, 1);
    EXPECT_EQ(m_db.SongCount(), 1);
    bool found = false;
    // The songs go with their folder, although A - One.mp3 is still on the disk.
    ASSERT_TRUE(m_db.RemoveFolder(m_songs, found).ok());
    EXPECT_TRUE(found);
    EXPECT_EQ(m_db.SongCount(), 0);
}

TEST_F(LibraryScan, UserPatternAppliesOnTheNextScan) {
    WriteMp3(P("SC8125-01_ABBA_Dancing Queen.mp3"));
    Scan();
    // Without a pattern of the user's, underscores do not split the name, so the whole of it
    // becomes the title.
    EXPECT_EQ(Songs().begin()->second.title, "SC8125-01_ABBA_Dancing Queen");
    ASSERT_TRUE(m_db.SetSetting(LibraryScanner::kPatternSetting, "{disc}_{artist}_{title}").ok());
    // The file itself has not changed, so without this the rescan would leave it unread and keep
    // the old fields.
    ASSERT_TRUE(m_db.ForgetFileStates().ok());
    Scan();
    // A copy, not a reference: the map that Songs returns is gone at the end of this statement.
    const LibrarySong s = Songs().begin()->second;
    EXPECT_EQ(s.disc, "SC8125-01");
    EXPECT_EQ(s.artist, "ABBA");
    EXPECT_EQ(s.title, "Dancing Queen");
}

} // namespace
