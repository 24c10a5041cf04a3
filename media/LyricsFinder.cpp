/*
 * Collects a song's words and naming data into one Lyrics. Load reads the song's own tags first,
 * then looks for LRC text, either inside the archive or in the song's directory, and lays it over
 * them. LRC lines replace the tags' words, while the other LRC fields just fill gaps.
 */
#include "media/LyricsFinder.h"

#include "media/LrcReader.h"
#include "media/TagReader.h"
#include "media/ZipSong.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsLrcExtension(const std::string& ext) {
    if (ext.size() != 4 || ext[0] != '.')
        return false;
    static const char kLower[] = ".lrc";
    for (std::size_t i = 1; i < 4; ++i) {
        // Setting bit 0x20 folds ASCII capitals to lower case: 'L' (0x4C) becomes 'l' (0x6C).
        if ((ext[i] | 0x20) != kLower[i])
            return false;
    }
    return true;
}

// The LRC text of a zipped song, when its archive holds one.
bool ReadZippedLrc(const std::string& zipPath, Lyrics& lrc) {
    ZipSong zip;
    std::vector<std::uint8_t> bytes;
    // The order matters: the contents are asked for after a successful Open, and the member is
    // read only if one is named.
    if (!zip.Open(zipPath) || zip.Contents().lyrics.empty() ||
        !zip.ReadMember(zip.Contents().lyrics, LrcReader::kMaxFileBytes, bytes))
        return false;
    lrc = LrcReader::Parse(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
}

} // namespace

std::string LyricsFinder::FindLrcFile(const std::string& songPath) {
    const fs::path song(songPath);
    fs::path exact = song;
    exact.replace_extension(".lrc");
    std::error_code ec;
    if (fs::is_regular_file(exact, ec))
        return exact.string();
    // A bare file name has no parent path, so the current directory is searched.
    const fs::path dir = song.has_parent_path() ? song.parent_path() : fs::path(".");
    const fs::path stem = song.stem();
    std::string found;
    // An error ends the walk without an exception and keeps what was found so far. Entries use
    // their own fileEc, so one unreadable entry does not stop the loop.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // The stem must match in case too: Song.LRC fits Song.mp3, song.lrc does not.
        if (p.stem() != stem || !IsLrcExtension(p.extension().string()))
            continue;
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc))
            continue;
        // Directory order is arbitrary: take the smallest name so the choice is stable.
        if (found.empty() || p.string() < found)
            found = p.string();
    }
    return found;
}

Lyrics LyricsFinder::Load(const std::string& songPath) {
    Lyrics tags;
    TagReader::Read(songPath, tags);
    Lyrics result = tags;
    Lyrics lrc;
    bool haveLrc = false;
    if (ZipSong::IsZipName(songPath)) {
        haveLrc = ReadZippedLrc(songPath, lrc);
    } else if (const std::string lrcPath = FindLrcFile(songPath); !lrcPath.empty()) {
        std::string reason;
        haveLrc = LrcReader::ReadFile(lrcPath, lrc, reason);
    }
    if (haveLrc) {
        // An LRC without words leaves the tags' words in place, yet its title, artist, album and
        // length are still used below.
        if (!lrc.IsEmpty()) {
            result.lines = std::move(lrc.lines);
            result.plainText.clear();
        }
        if (result.title.empty())
            result.title = lrc.title;
        if (result.artist.empty())
            result.artist = lrc.artist;
        if (result.album.empty())
            result.album = lrc.album;
        if (result.lengthMs < 0)
            result.lengthMs = lrc.lengthMs;
    }
    // Last resort, after both sources: "Song.mp3" gives "Song".
    if (result.title.empty())
        result.title = fs::path(songPath).stem().string();
    return result;
}
