#pragma once
// A desk for the request server made of the song library (its search, on the server's
// thread), the host's pending list, and the rotation as the night last pushed it. The
// night need not answer the server's thread at all: it pushes its rotation with
// SetRotation whenever it changes, and takes accepted requests from Inbox(). Every
// method may be called from any thread.
#include "requests/LibraryRequestSearch.h"
#include "requests/RequestDesk.h"
#include "requests/RequestInbox.h"

#include <mutex>
#include <string>

class LibraryRequestDesk : public RequestDesk {
public:
    explicit LibraryRequestDesk(std::string databasePath) : m_search(std::move(databasePath)) {}

    std::vector<RequestSong> Search(const std::string& words, int limit) override;
    RequestOutcome AddRequest(const SongRequest& request) override;
    int PendingCount() override { return m_inbox.Count(); }
    RequestRotation Rotation() override;

    void SetRotation(RequestRotation rotation);
    // While closed, every request is refused (the host paused requests).
    void SetTakingRequests(bool taking);
    RequestInbox& Inbox() { return m_inbox; }

private:
    std::mutex m_searchMutex; // the search's database connection is one thread's at a time
    LibraryRequestSearch m_search;
    RequestInbox m_inbox;
    mutable std::mutex m_mutex;
    RequestRotation m_rotation;
    bool m_taking = true;
};
