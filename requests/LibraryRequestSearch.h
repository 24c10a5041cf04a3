#pragma once
// The Library window's search for a desk to hand on to the request page: its own
// connection to the library's database, opened on first use on the calling thread (the
// server's), giving each song without its path.
#include "library/LibraryDatabase.h"
#include "requests/RequestDesk.h"

#include <optional>
#include <string>
#include <vector>

class LibraryRequestSearch {
public:
    explicit LibraryRequestSearch(std::string databasePath) : m_path(std::move(databasePath)) {}

    // Empty when the database cannot be opened.
    std::vector<RequestSong> Search(const std::string& words, int limit);
    // The song of that id, when the library has it (a request for it may stand).
    std::optional<RequestSong> Song(std::int64_t id);

private:
    bool Ready();

    std::string m_path;
    LibraryDatabase m_db;
    bool m_tried = false;
};
