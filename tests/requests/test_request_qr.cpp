// The QR code of the page's address and the library's search as the page gets it.
#include "library/LibraryDatabase.h"
#include "requests/LibraryRequestSearch.h"
#include "requests/RequestQrCode.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

// The 7x7 finder pattern with its top-left module at (x, y): a dark ring, a light ring,
// a dark 3x3 centre.
bool Finder(const QrMatrix& m, int x, int y) {
    for (int j = 0; j < 7; ++j) {
        for (int i = 0; i < 7; ++i) {
            // The distance from the centre module (3, 3), taken as the larger of the two offsets,
            // numbers the square rings: 3 is the outer ring, 2 the light one, 1 and 0 the centre.
            // So (0, 0) gives 3 and is dark, (1, 1) gives 2 and is light, (2, 2) gives 1 and is
            // dark.
            const int ring = std::max(std::abs(i - 3), std::abs(j - 3));
            if (m.At(x + i, y + j) != (ring != 2))
                return false;
        }
    }
    return true;
}

TEST(RequestQrCode, EncodesTheAddressAsAReadableSymbol) {
    const std::string url = "http://192.168.178.20:8080/?code=ABCD";
    const QrMatrix matrix = RequestQrCode::Encode(url);
    // 37 bytes at medium correction: version 3, 29 modules.
    ASSERT_EQ(matrix.size, 29);
    // A QR symbol has finders in three corners only; the bare fourth tells a reader which way up
    // it is.
    EXPECT_TRUE(Finder(matrix, 0, 0));
    EXPECT_TRUE(Finder(matrix, matrix.size - 7, 0));
    EXPECT_TRUE(Finder(matrix, 0, matrix.size - 7));
    EXPECT_FALSE(Finder(matrix, matrix.size - 7, matrix.size - 7));
    // Another address, another symbol.
    EXPECT_NE(RequestQrCode::Encode("http://192.168.178.20:8080/?code=ABCE").dark, matrix.dark);

    const QImage image = RequestQrCode::Image(url, 4);
    // The quiet zone is counted in modules and lies on both sides, so it is added twice before
    // scaling by 4 pixels a module.
    ASSERT_EQ(image.width(), (29 + 2 * RequestQrCode::kQuietZone) * 4);
    EXPECT_EQ(image.height(), image.width());
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255)); // the quiet zone
    const int origin = RequestQrCode::kQuietZone * 4;
    EXPECT_EQ(image.pixel(origin, origin), qRgb(0, 0, 0));
    // One module and one pixel further in on both axes lands inside module (1, 1), on the finder's
    // light ring.
    EXPECT_EQ(image.pixel(origin + 4 + 1, origin + 4 + 1), qRgb(255, 255, 255));
    // A scale of zero yields a null image.
    EXPECT_TRUE(RequestQrCode::Image(url, 0).isNull());
    // More than a symbol holds.
    EXPECT_EQ(RequestQrCode::Encode(std::string(8000, 'a')).size, 0);
}

TEST(LibraryRequestSearch, GivesTheLibrarysSongsWithoutPaths) {
    TempDir dir;
    const std::string path = dir.Path("library.sqlite");
    std::int64_t id = 0;
    {
        LibraryDatabase db;
        ASSERT_TRUE(db.Open(path).ok());
        LibrarySong song;
        song.path = "/home/host/secret/Queen - Bohemian Rhapsody.mp3";
        song.name = "Queen - Bohemian Rhapsody";
        song.artist = "Queen";
        song.title = "Bohemian Rhapsody";
        song.durationMs = 354'000;
        ASSERT_TRUE(db.UpsertSong(song).ok());
        // Has neither artist nor title, to show what the search gives for a song known only by its
        // file name.
        LibrarySong untitled;
        untitled.path = "/home/host/secret/track07.mp3";
        untitled.name = "track07";
        ASSERT_TRUE(db.UpsertSong(untitled).ok());
        // Upserting set the id; it is kept here because the song ends with this block.
        id = song.id;
    }
    LibraryRequestSearch search(path);
    const std::vector<RequestSong> found = search.Search("bohem", 30);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id);
    EXPECT_EQ(found[0].artist, "Queen");
    EXPECT_EQ(found[0].durationMs, 354'000);
    // With no title stored, the name takes its place.
    EXPECT_EQ(search.Search("track07", 30).at(0).title, "track07");
    ASSERT_TRUE(search.Song(id));
    EXPECT_EQ(search.Song(id)->title, "Bohemian Rhapsody");
    // Only two songs are stored, so this id has no row and the lookup comes back empty.
    EXPECT_FALSE(search.Song(id + 100));

    // A database that cannot be opened gives an empty result, not an exception.
    EXPECT_TRUE(LibraryRequestSearch("/proc/none/library.sqlite").Search("queen", 30).empty());
}

} // namespace
