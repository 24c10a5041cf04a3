#pragma once
// Finds the songs in library folders and brings the database up to date with them,
// reading only files that are new or changed since the last scan (by size and
// modification time). A song is an audio file the player plays (with a .cdg of its
// name beside it it has graphics, with a .lrc words), or a zip holding one such song.
// A file that cannot be read as a song is skipped and named in the report; it never
// stops the scan. Runs on the caller's thread with its own database connection; the
// window runs it on a worker and asks it to stop through cancelled.
//
// Any folder inside the library can be scanned on its own: a watcher that sees a
// folder change rescans just that one, and songs that went from it are removed.
#include "library/LibraryDatabase.h"
#include "library/LibraryResult.h"
#include "library/NamePattern.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ScanProgress {
    std::int64_t filesDone = 0;  // candidate files looked at
    std::int64_t filesTotal = 0; // candidate files found in the walk
    std::int64_t songs = 0;      // songs found so far
    std::string folder;          // the folder being read
};

struct ScanReport {
    std::int64_t songs = 0;     // songs found in the scanned folders
    std::int64_t added = 0;     // entries new in the database
    std::int64_t updated = 0;   // entries read again because their file changed
    std::int64_t unchanged = 0; // entries whose file was not read
    std::int64_t removed = 0;   // entries whose file went
    std::vector<SkippedFile> skipped;
    // Folders that are not there (an unplugged disk): their songs are kept.
    std::vector<std::string> missingFolders;
    bool cancelled = false;
};

class LibraryScanner {
public:
    using Progress = std::function<void(const ScanProgress&)>;
    using Cancelled = std::function<bool()>;

    // The database setting that holds the user's file-name pattern.
    static constexpr const char* kPatternSetting = "name_pattern";
    // Largest zip member read for its tags.
    static constexpr std::size_t kMaxMemberBytes = 512u << 20;
    // How much of a zipped MP3 is read for its tags and length.
    static constexpr std::size_t kMp3StartBytes = 256u << 10;

    explicit LibraryScanner(LibraryDatabase& db) : m_db(db) {}

    // Scans folders (every library folder when empty). A cancelled scan keeps what it
    // wrote, removes nothing and returns Cancelled.
    LibraryResult Scan(const std::vector<std::string>& folders, ScanReport& report,
                       const Progress& progress = {}, const Cancelled& cancelled = {});

    // True for the extensions of the songs the player plays (lower case, no dot).
    static bool IsAudioExtension(const std::string& ext);

private:
    struct Candidate;
    LibraryResult ScanFolder(const std::string& folder, ScanReport& report,
                             const Progress& progress, const Cancelled& cancelled);
    LibraryResult ReadCandidate(const Candidate& file, std::vector<LibrarySong>& songs,
                                std::string& reason) const;
    LibraryResult Wrote();

    LibraryDatabase& m_db;
    NamePattern m_pattern;
    int m_pendingWrites = 0;
};
