/*
 * Joins the library search, the inbox and the pushed rotation behind one interface for several
 * threads. One mutex guards the search and another the rotation and the taking flag; no method
 * here holds both.
 */
#include "requests/LibraryRequestDesk.h"

std::vector<RequestSong> LibraryRequestDesk::Search(const std::string& words, int limit) {
    std::lock_guard lock(m_searchMutex);
    return m_search.Search(words, limit);
}

RequestOutcome LibraryRequestDesk::AddRequest(const SongRequest& request) {
    {
        // Released before the search, so a slow query does not block Rotation() or the setters.
        std::lock_guard lock(m_mutex);
        if (!m_taking)
            return {RequestRefusal::Closed};
    }
    std::optional<RequestSong> song;
    {
        std::lock_guard lock(m_searchMutex);
        song = m_search.Song(request.songId);
    }
    if (!song)
        return {RequestRefusal::UnknownSong};
    return m_inbox.Add(request, song->title);
}

RequestRotation LibraryRequestDesk::Rotation() {
    std::lock_guard lock(m_mutex);
    RequestRotation rotation = m_rotation;
    // The live count replaces whatever the pushed rotation held.
    rotation.pending = m_inbox.Count();
    return rotation;
}

void LibraryRequestDesk::SetRotation(RequestRotation rotation) {
    std::lock_guard lock(m_mutex);
    m_rotation = std::move(rotation);
}

void LibraryRequestDesk::SetTakingRequests(bool taking) {
    std::lock_guard lock(m_mutex);
    m_taking = taking;
}
