// The library's search inside one process over a database of many songs (200,000 by
// default): fills the database once with synthetic karaoke entries, then times each
// query as the window would run it (the first 200 rows), median of many runs.
// Usage: karaphon-library-search-bench DB [SONGS]
#include "library/LibraryDatabase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Accented and Japanese names put text beyond ASCII into the search.
const char* const kArtists[] = {"ABBA",  "Beyoncé",     "Sigur Rós",   "宇多田ヒカル", "Queen",
                                "Björk", "Céline Dion", "Mötley Crüe", "The Beatles",  "Adele"};
const char* const kWords[] = {"love", "night",      "dancing", "queen",  "heart",
                              "fire", "rain",       "dream",   "summer", "blue",
                              "halo", "hoppípolla", "joga",    "river",  "light",
                              "home", "road",       "time",    "first",  "forever"};

// Draws with repetition, so a title may hold the same word twice.
std::string Word(std::mt19937& gen) {
    return kWords[gen() % std::size(kWords)];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: karaphon-library-search-bench DB [SONGS]\n");
        return 2;
    }
    // Text that isn't a number gives 0, which skips the fill and times whatever the database
    // already holds.
    const long songs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 200000;
    LibraryDatabase db;
    if (LibraryResult r = db.Open(argv[1]); !r) {
        std::fprintf(stderr, "%s\n", r.reason.c_str());
        return 1;
    }
    // Only the shortfall is added: a full database goes straight to the timing, and a partly
    // filled one continues from its count.
    if (db.SongCount() < songs) {
        std::mt19937 gen(42);
        db.Begin();
        for (long i = db.SongCount(); i < songs; ++i) {
            LibrarySong s;
            const std::string artist =
                std::string(kArtists[gen() % std::size(kArtists)]) + " " + std::to_string(i % 5000);
            s.artist = artist;
            s.title = Word(gen) + " " + Word(gen) + " " + Word(gen);
            // Twenty tracks to a disc: song 4690 becomes SC1234-10. The pair differs for every i,
            // which keeps the paths built from it distinct.
            s.disc = "SC" + std::to_string(1000 + i / 20) + "-" + std::to_string(i % 20);
            s.name = s.disc + " - " + s.artist + " - " + s.title;
            s.path = "/karaoke/" + std::to_string(i / 500) + "/" + s.name + ".mp3";
            s.durationMs = 180000;
            db.UpsertSong(s);
            // Commits after every 10,000 songs, first at i = 9999, so no transaction grows to the
            // size of the whole fill. A new one opens at once, and the commit after the loop
            // closes the last, even if it is empty.
            if (i % 10000 == 9999) {
                db.Commit();
                db.Begin();
            }
        }
        db.Commit();
    }
    std::printf("%lld songs\n", static_cast<long long>(db.SongCount()));
    // A mix of common words, a single letter, unfinished words, names typed without their accents,
    // Japanese, a disc number, and a word that no generated song contains.
    const char* const queries[] = {
        "love",   "l",      "danc queen", "beyonce halo",    "sigur ros hopp",
        "宇多田", "sc1234", "queen 42",   "abba night fire", "xyzzy"};
    for (const char* q : queries) {
        std::vector<double> ms;
        std::size_t found = 0;
        // An odd number of runs, so after sorting ms[10] is the true middle value.
        for (int run = 0; run < 21; ++run) {
            const auto start = std::chrono::steady_clock::now();
            // The time includes building and freeing the result rows. The count printed is of rows
            // returned under the limit of 200, not of all matches.
            found = db.Search(q, 200).size();
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-18s %4zu rows  median %7.2f ms  max %7.2f ms\n", q, found, ms[ms.size() / 2],
                    ms.back());
    }
    return 0;
}
