/*
 * Looks for a song's graphics with one cheap test for the lower-case extension, and lists the
 * directory only when that misses. An archive is opened instead and stands for its own graphics. A
 * directory that cannot be listed gives an empty result.
 */
#include "media/CdgFinder.h"

#include "media/ZipSong.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {
// Takes the extension without its dot and folds ASCII letters by hand, so the locale plays no
// part.
bool IsCdgExtension(const std::string& ext) {
    if (ext.size() != 3)
        return false;
    const char* want = "cdg";
    for (int i = 0; i < 3; ++i) {
        const char c = ext[std::size_t(i)];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != want[i])
            return false;
    }
    return true;
}
} // namespace

std::string FindCdgBeside(const std::string& songPath) {
    if (ZipSong::IsZipName(songPath)) {
        ZipSong zip;
        return zip.Open(songPath) && !zip.Contents().graphics.empty() ? songPath : std::string();
    }
    namespace fs = std::filesystem;
    const fs::path song(songPath);
    const std::string name = song.filename().string();
    if (name.empty())
        return {};
    // Only the last dot counts: "My.Song.mp3" gives the stem "My.Song".
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const fs::path dir = song.parent_path(); // empty: the current directory

    // The exact spelling first: no listing needed in the common case.
    std::error_code ec;
    const fs::path lower = dir / (stem + ".cdg");
    if (fs::is_regular_file(lower, ec))
        return lower.string();

    std::vector<std::string> found;
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        // The length test (stem, dot, three letters) comes first and keeps the indexing after it
        // in range.
        if (candidate.size() != stem.size() + 4 || candidate.compare(0, stem.size(), stem) != 0 ||
            candidate[stem.size()] != '.' || !IsCdgExtension(candidate.substr(stem.size() + 1)))
            continue;
        // A separate code, because the loop stops when ec is set.
        std::error_code typeEc;
        if (fs::is_regular_file(dir / candidate, typeEc))
            found.push_back(candidate);
    }
    if (found.empty())
        return {};
    // Listing order is unspecified; sorting puts "Song.CDG" ahead of "Song.Cdg" every time.
    std::sort(found.begin(), found.end());
    return (dir / found.front()).string();
}
