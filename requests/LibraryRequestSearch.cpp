#include "LibraryRequestSearch.h"

bool LibraryRequestSearch::Ready() {
    if (!m_db.IsOpen() && !m_tried) {
        m_tried = true;
        if (!m_db.Open(m_path))
            return false;
    }
    return m_db.IsOpen();
}

std::vector<RequestSong> LibraryRequestSearch::Search(const std::string& words, int limit) {
    std::vector<RequestSong> songs;
    if (!Ready())
        return songs;
    for (const LibrarySong& song : m_db.Search(words, limit)) {
        RequestSong shown;
        shown.id = song.id;
        shown.artist = song.artist;
        shown.title = song.title.empty() ? song.name : song.title;
        shown.durationMs = song.durationMs;
        songs.push_back(std::move(shown));
    }
    return songs;
}

bool LibraryRequestSearch::Has(std::int64_t id) {
    return Ready() && m_db.SongById(id).has_value();
}
