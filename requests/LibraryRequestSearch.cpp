#include "requests/LibraryRequestSearch.h"

bool LibraryRequestSearch::Ready() {
    if (!m_db.IsOpen() && !m_tried) {
        m_tried = true;
        if (!m_db.Open(m_path))
            return false;
    }
    return m_db.IsOpen();
}

namespace {

// What the page may see of a song: no path, no file name but as a title of last resort.
RequestSong Shown(const LibrarySong& song) {
    RequestSong shown;
    shown.id = song.id;
    shown.artist = song.artist;
    shown.title = song.title.empty() ? song.name : song.title;
    shown.durationMs = song.durationMs;
    return shown;
}

} // namespace

std::vector<RequestSong> LibraryRequestSearch::Search(const std::string& words, int limit) {
    std::vector<RequestSong> songs;
    if (!Ready())
        return songs;
    for (const LibrarySong& song : m_db.Search(words, limit))
        songs.push_back(Shown(song));
    return songs;
}

std::optional<RequestSong> LibraryRequestSearch::Song(std::int64_t id) {
    if (!Ready())
        return std::nullopt;
    const std::optional<LibrarySong> song = m_db.SongById(id);
    if (!song)
        return std::nullopt;
    return Shown(*song);
}
