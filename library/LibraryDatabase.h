#pragma once
// The song library's SQLite database: the folders, the songs with a full-text index
// (FTS5, case and accents folded), the files a scan had to skip, settings, and room for
// the karaoke night (singers, the queue, the history, the key last used per song).
// WAL mode, every change committed in a small transaction, so that a crash or a kill
// loses at most the batch being written and never damages the file. The schema carries
// its version (PRAGMA user_version); Open migrates an older file step by step and
// refuses a newer one. One object per thread: SQLite connections are not shared.
#include "library/LibraryResult.h"
#include "library/LibrarySong.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// How a page of songs is ordered: by the search's rank (by artist when not searching),
// or by a column.
enum class SongOrder { Rank, Artist, Title, Disc, Duration, Graphics, LastKey };

class LibraryDatabase {
public:
    static constexpr int kSchemaVersion = 3;
    // Searches with at most this many matches are ordered by the full-text rank within
    // each part; broader ones in the order the songs came in.
    static constexpr std::int64_t kRankedMatches = 2000;

    LibraryDatabase() = default;
    ~LibraryDatabase();
    LibraryDatabase(const LibraryDatabase&) = delete;
    LibraryDatabase& operator=(const LibraryDatabase&) = delete;

    // $XDG_DATA_HOME/karaphon/library.sqlite (~/.local/share when unset or relative).
    static std::string DefaultPath();
    // Opens or creates the file (and its folder), migrating it to kSchemaVersion.
    LibraryResult Open(const std::string& path);
    bool IsOpen() const { return m_db != nullptr; }
    int SchemaVersion() const;
    sqlite3* Handle() const { return m_db; }

    // Folders, stored as absolute paths without links.
    LibraryResult AddFolder(const std::string& folder, std::string* stored = nullptr);
    // Removes the folder and the songs under it that no other folder holds. False in
    // found when the folder was not in the library.
    LibraryResult RemoveFolder(const std::string& folder, bool& found);
    std::vector<std::string> Folders() const;

    // Songs. Upsert keeps the id of an entry with the same path and member.
    LibraryResult UpsertSong(LibrarySong& song);
    LibraryResult RemoveSong(std::int64_t id);
    // Companion flags of an unchanged song file (a .cdg or .lrc appeared or went).
    LibraryResult SetCompanions(std::int64_t id, bool graphics, bool lrc);
    // For the loudness measurement.
    LibraryResult SetLoudness(std::int64_t id, std::optional<double> lufs,
                              std::optional<double> truePeak);
    // The key the song was last sung in, in semitones.
    LibraryResult SetLastKey(std::int64_t id, int semitones);
    // The songs whose path lies under folder, for a rescan to compare with the disk.
    std::vector<LibrarySong> SongsUnder(const std::string& folder) const;
    std::optional<LibrarySong> SongById(std::int64_t id) const;
    std::int64_t SongCount() const;
    // Every song by artist and title.
    std::vector<LibrarySong> AllSongs() const;
    // The songs the loudness measurement has not reached, in the order they came in.
    std::vector<LibrarySong> SongsWithoutLoudness() const;
    // One page of what a window shows: the songs that match words (every song when
    // empty) in order, limit of them from offset. Each page costs what its own rows
    // cost, so that a window over 200,000 songs fetches as it scrolls.
    std::vector<LibrarySong> Page(const std::string& words, SongOrder order, bool descending,
                                  int limit, int offset) const;

    // Files skipped by scans, remembered with their size and time so that a rescan
    // names them again without reading them.
    LibraryResult SetSkipped(const SkippedFile& file);
    LibraryResult ClearSkipped(const std::string& path);
    std::vector<SkippedFile> SkippedUnder(const std::string& folder) const;

    // As-you-type search over artist, title, disc and file name: every word must be
    // found, in any order, case and accents ignored, the last one as a prefix. Whole-
    // word matches in the title or artist come first, then the others. limit -1: all.
    std::vector<LibrarySong> Search(const std::string& words, int limit = -1, int offset = 0) const;
    // The FTS5 queries for words: everything (last word a prefix) and the whole-word
    // title/artist match. Every word is quoted, so none is an operator. Empty when no
    // word has a letter or digit.
    static std::string MatchQuery(const std::string& words, bool wholeWordsInTitleArtist);

    std::string Setting(const std::string& key) const;
    LibraryResult SetSetting(const std::string& key, const std::string& value);
    // Makes the next scan read every song again (the name pattern changed).
    LibraryResult ForgetFileStates();

    LibraryResult Begin();
    LibraryResult Commit();
    void Rollback();

private:
    LibraryResult Exec(const char* sql);
    LibraryResult Failure(const char* what) const;
    LibraryResult Migrate();
    std::int64_t CountMatches(const std::string& query) const;

    sqlite3* m_db = nullptr;
};
