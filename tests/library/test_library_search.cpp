// The search rules over a database filled directly: accents and case folded, words in
// any order, the last word a prefix, non-Latin text, no word an operator, and the
// whole-word title and artist matches ranked first.
#include "library/LibraryDatabase.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

class LibrarySearch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_db.Open(m_dir.Path("library.sqlite")).ok());
        Add("Beyoncé", "Halo", "", "Beyoncé - Halo");
        Add("Sigur Rós", "Hoppípolla", "", "Sigur Rós - Hoppípolla");
        Add("ABBA", "Dancing Queen", "SC8125-01", "SC8125-01 - ABBA - Dancing Queen");
        Add("宇多田ヒカル", "First Love", "", "utada");
        Add("Queen", "Bohemian Rhapsody", "", "Queen - Bohemian Rhapsody");
        Add("Queensrÿche", "Silent Lucidity", "", "Queensryche - Silent Lucidity");
        // Found by its file name only.
        Add("Various", "Medley", "", "Queen medley night");
    }

    void Add(const std::string& artist, const std::string& title, const std::string& disc,
             const std::string& name) {
        LibrarySong s;
        s.path = "/songs/" + name + ".mp3";
        s.name = name;
        s.artist = artist;
        s.title = title;
        s.disc = disc;
        ASSERT_TRUE(m_db.UpsertSong(s).ok());
        m_titles[s.id] = title;
    }

    std::set<std::string> Titles(const std::string& words) {
        std::set<std::string> titles;
        for (const LibrarySong& s : m_db.Search(words))
            titles.insert(s.title);
        return titles;
    }

    TempDir m_dir;
    LibraryDatabase m_db;
    std::map<std::int64_t, std::string> m_titles;
};

TEST_F(LibrarySearch, FindsByTheRules) {
    using Set = std::set<std::string>;
    const struct {
        const char* words;
        Set titles;
    } cases[] = {
        {"beyonce", {"Halo"}},
        {"BEYONCÉ halo", {"Halo"}},
        {"sigur ros", {"Hoppípolla"}},
        {"ros SIGUR", {"Hoppípolla"}},
        {"hoppipolla", {"Hoppípolla"}},
        {"sigur hopp", {"Hoppípolla"}}, // the last word a prefix
        {"hopp sigur", {}},             // only the last one
        {"dancing abba", {"Dancing Queen"}},
        {"abba danc", {"Dancing Queen"}},
        {"sc8125", {"Dancing Queen"}}, // the disc id
        {"SC8125-01", {"Dancing Queen"}},
        {"宇多田", {"First Love"}}, // non-Latin, as a prefix of the artist
        {"first 宇多田ヒカル", {"First Love"}},
        {"宇多田 first", {"First Love"}},     // such a run of text is always a prefix
        {"queensryche", {"Silent Lucidity"}}, // ÿ folded
        {"medley night", {"Medley"}},         // the file name
        {"nothing here", {}},
        {"", {}},
        {"   ", {}},
        // Operators and syntax are plain words, never an error.
        {"halo OR queen", {}},
        {"\"halo", {"Halo"}},
        {"halo*", {"Halo"}},
        {"NEAR(halo", {}},
        {"title:halo", {}},
        {"-", {}},
        {"^halo", {"Halo"}},
        {"halo'); DROP TABLE songs; --", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Titles(c.words), c.titles) << "search: " << c.words;
    EXPECT_EQ(m_db.SongCount(), 7);
}

TEST_F(LibrarySearch, WholeWordTitleAndArtistMatchesComeFirst) {
    const std::vector<LibrarySong> found = m_db.Search("queen");
    ASSERT_EQ(found.size(), 4u);
    std::set<std::string> first = {found[0].title, found[1].title};
    EXPECT_EQ(first, (std::set<std::string>{"Dancing Queen", "Bohemian Rhapsody"}));
    std::set<std::string> rest = {found[2].title, found[3].title};
    EXPECT_EQ(rest, (std::set<std::string>{"Silent Lucidity", "Medley"}));
    // A limit and an offset page through the same order.
    const std::vector<LibrarySong> page = m_db.Search("queen", 2, 2);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].id, found[2].id);
    EXPECT_EQ(page[1].id, found[3].id);
}

TEST(LibrarySearchBroad, KeepsWholeWordMatchesFirstBeyondTheRankedSize) {
    TempDir dir;
    LibraryDatabase db;
    ASSERT_TRUE(db.Open(dir.Path("library.sqlite")).ok());
    // Prefix-only matches first in the table, more than are ranked, then whole words.
    const int prefixOnly = static_cast<int>(LibraryDatabase::kRankedMatches) + 100;
    ASSERT_TRUE(db.Begin().ok());
    for (int i = 0; i < prefixOnly + 50; ++i) {
        LibrarySong s;
        s.title = (i < prefixOnly ? "Lovely " : "Love ") + std::to_string(i);
        s.name = s.title;
        s.path = "/songs/" + s.title + ".mp3";
        ASSERT_TRUE(db.UpsertSong(s).ok());
    }
    ASSERT_TRUE(db.Commit().ok());
    const std::vector<LibrarySong> first = db.Search("love", 60);
    ASSERT_EQ(first.size(), 60u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(first[i].title.rfind("Love ", 0), 0u) << i << ": " << first[i].title;
    EXPECT_EQ(first[50].title.rfind("Lovely ", 0), 0u);
    EXPECT_EQ(db.Search("love").size(), static_cast<std::size_t>(prefixOnly + 50));
    // Paging past the whole-word ones.
    const std::vector<LibrarySong> later = db.Search("love", 5, 55);
    ASSERT_EQ(later.size(), 5u);
    EXPECT_EQ(later[0].id, db.Search("love", 56)[55].id);
}

TEST(LibraryMatchQuery, QuotesEveryWord) {
    EXPECT_EQ(LibraryDatabase::MatchQuery("a\"b OR c", false), "\"a\"\"b\" AND \"OR\" AND \"c\"*");
    EXPECT_EQ(LibraryDatabase::MatchQuery("abba queen", true),
              "{artist title} : (\"abba\" AND \"queen\")");
    EXPECT_EQ(LibraryDatabase::MatchQuery("- ( )", false), "");
}

} // namespace

// The window's pages: read a page at a time in every order, with and without words,
// the songs come once each (equal keys are common: many songs of one artist, one
// length), in the order asked, and a search's pages hold only its matches.
TEST(LibraryPages, EveryOrderPagesThroughEachSongOnce) {
    TempDir dir;
    LibraryDatabase db;
    ASSERT_TRUE(db.Open(dir.Path("library.sqlite")).ok());
    ASSERT_TRUE(db.Begin().ok());
    const char* const artists[] = {"ABBA", "abba", "Björk", "Queen"};
    for (int i = 0; i < 230; ++i) {
        LibrarySong s;
        s.artist = artists[i % 4];
        s.title = (i % 3 ? "Night " : "Day ") + std::to_string(i % 7);
        s.disc = "SC" + std::to_string(100 + i % 5);
        s.name = s.title;
        s.durationMs = 1000 * (i % 6);
        s.graphics = i % 2;
        s.path = "/songs/" + std::to_string(i) + ".mp3";
        ASSERT_TRUE(db.UpsertSong(s).ok());
    }
    ASSERT_TRUE(db.Commit().ok());
    auto all = [&](const std::string& words, SongOrder order, bool descending) {
        std::vector<LibrarySong> songs;
        for (int offset = 0;; offset += 17) {
            std::vector<LibrarySong> page = db.Page(words, order, descending, 17, offset);
            songs.insert(songs.end(), page.begin(), page.end());
            if (page.size() < 17)
                return songs;
        }
    };
    const struct {
        SongOrder order;
        std::function<std::string(const LibrarySong&)> key;
    } orders[] = {
        {SongOrder::Artist,
         [](auto& s) {
             std::string lower = s.artist; // the artists here are ASCII but for ö
             for (char& c : lower)
                 c = char(std::tolower(static_cast<unsigned char>(c)));
             return lower;
         }},
        {SongOrder::Title, [](auto& s) { return s.title; }},
        {SongOrder::Disc, [](auto& s) { return s.disc; }},
        {SongOrder::Duration, [](auto& s) { return std::to_string(s.durationMs); }},
        {SongOrder::Graphics, [](auto& s) { return std::to_string(s.graphics); }},
    };
    for (const std::string words : {"", "night"}) {
        for (const auto& o : orders) {
            for (const bool descending : {false, true}) {
                SCOPED_TRACE(words + " " + std::to_string(int(o.order)) +
                             (descending ? " desc" : ""));
                const std::vector<LibrarySong> songs = all(words, o.order, descending);
                std::set<std::int64_t> ids;
                for (const LibrarySong& s : songs) {
                    ids.insert(s.id);
                    if (!words.empty()) {
                        EXPECT_EQ(s.title.rfind("Night", 0), 0u) << s.title;
                    }
                }
                EXPECT_EQ(ids.size(), songs.size()); // none twice
                EXPECT_EQ(songs.size(), words.empty() ? 230u : 153u);
                for (std::size_t i = 1; i < songs.size(); ++i) {
                    const std::string a = o.key(songs[i - 1]), b = o.key(songs[i]);
                    EXPECT_TRUE(descending ? a >= b : a <= b) << a << " then " << b;
                }
            }
        }
    }
    // The search's own order is its ranked one, paged as Search pages.
    EXPECT_EQ(db.Page("night", SongOrder::Rank, false, 10, 5).front().id,
              db.Search("night", 10, 5).front().id);
}
