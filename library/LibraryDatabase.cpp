/*
 * Keeps the song library in one SQLite file: folders, songs with a full-text index, skipped files
 * and settings. Open() must succeed first; it sets up the connection and has Migrate() bring the
 * schema up to date. After that each query prepares its own statement on the shared m_db, and song
 * rows come back through kSongColumns and ReadSong(). Writers report a LibraryResult, while
 * readers return an empty or zero value when there is nothing to read. Callers may group writes
 * between Begin() and Commit(). Typed words pass through MatchQuery() before they reach the
 * full-text index.
 */
#include "library/LibraryDatabase.h"

#include "library/SqliteStatement.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Each step takes the schema from the version before it to its own; a file of any
// earlier version is brought up by running the steps it lacks, each in a transaction
// with its new version number.
const char* const kMigrations[] = {
    // 1: folders, songs and their full-text index, skipped files, settings.
    R"(
CREATE TABLE folders(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);
CREATE TABLE songs(
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL,
    member TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '',
    artist TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    album TEXT NOT NULL DEFAULT '',
    disc TEXT NOT NULL DEFAULT '',
    duration_ms INTEGER NOT NULL DEFAULT 0,
    graphics INTEGER NOT NULL DEFAULT 0,
    tag_lyrics INTEGER NOT NULL DEFAULT 0,
    lrc INTEGER NOT NULL DEFAULT 0,
    loudness REAL,
    size INTEGER NOT NULL DEFAULT 0,
    mtime_ns INTEGER NOT NULL DEFAULT 0,
    UNIQUE(path, member));
CREATE INDEX songs_by_artist ON songs(artist COLLATE NOCASE, title COLLATE NOCASE);
CREATE VIRTUAL TABLE songs_fts USING fts5(artist, title, disc, name, content='songs',
    content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE TRIGGER songs_fts_insert AFTER INSERT ON songs BEGIN
    INSERT INTO songs_fts(rowid, artist, title, disc, name)
        VALUES (new.id, new.artist, new.title, new.disc, new.name);
END;
CREATE TRIGGER songs_fts_delete AFTER DELETE ON songs BEGIN
    INSERT INTO songs_fts(songs_fts, rowid, artist, title, disc, name)
        VALUES ('delete', old.id, old.artist, old.title, old.disc, old.name);
END;
CREATE TRIGGER songs_fts_update AFTER UPDATE OF artist, title, disc, name ON songs BEGIN
    INSERT INTO songs_fts(songs_fts, rowid, artist, title, disc, name)
        VALUES ('delete', old.id, old.artist, old.title, old.disc, old.name);
    INSERT INTO songs_fts(rowid, artist, title, disc, name)
        VALUES (new.id, new.artist, new.title, new.disc, new.name);
END;
CREATE TABLE skipped(path TEXT PRIMARY KEY, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,
    reason TEXT NOT NULL);
CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)",
    // 2: the karaoke night: singers, the queue, the history, the key last used per
    // song, and the true peak beside the loudness.
    R"(
ALTER TABLE songs ADD COLUMN true_peak REAL;
ALTER TABLE songs ADD COLUMN last_key INTEGER;
CREATE TABLE singers(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL);
CREATE TABLE queue(id INTEGER PRIMARY KEY, position REAL NOT NULL,
    singer_id INTEGER REFERENCES singers(id) ON DELETE CASCADE,
    song_id INTEGER REFERENCES songs(id) ON DELETE SET NULL,
    key INTEGER NOT NULL DEFAULT 0, added_at INTEGER NOT NULL);
CREATE INDEX queue_by_position ON queue(position);
CREATE TABLE history(id INTEGER PRIMARY KEY,
    singer_id INTEGER REFERENCES singers(id) ON DELETE SET NULL,
    song_id INTEGER REFERENCES songs(id) ON DELETE SET NULL,
    path TEXT NOT NULL, member TEXT NOT NULL DEFAULT '', key INTEGER NOT NULL DEFAULT 0,
    sung_at INTEGER NOT NULL);
)",
    // 3: the library window's sort orders, each a page of an index.
    R"(
CREATE INDEX songs_by_title ON songs(title COLLATE NOCASE, artist COLLATE NOCASE);
CREATE INDEX songs_by_disc ON songs(disc COLLATE NOCASE);
CREATE INDEX songs_by_duration ON songs(duration_ms);
)",
};
// Ties the number of steps to the version the program expects. With too few steps Migrate() would
// read past the array; with too many it would never reach the last ones.
static_assert(std::size(kMigrations) == LibraryDatabase::kSchemaVersion);

// ReadSong() takes these columns by position, so a column added or moved here must be added or
// moved there too. The prefix means that each query using the list must name the table "songs s".
const char* const kSongColumns =
    "s.id, s.path, s.member, s.name, s.artist, s.title, s.album, s.disc, s.duration_ms, "
    "s.graphics, s.tag_lyrics, s.lrc, s.loudness, s.size, s.mtime_ns, s.true_peak, s.last_key";

LibrarySong ReadSong(const SqliteStatement& q) {
    LibrarySong s;
    s.id = q.Int(0);
    s.path = q.Text(1);
    s.member = q.Text(2);
    s.name = q.Text(3);
    s.artist = q.Text(4);
    s.title = q.Text(5);
    s.album = q.Text(6);
    s.disc = q.Text(7);
    s.durationMs = q.Int(8);
    s.graphics = q.Int(9) != 0;
    s.tagLyrics = q.Int(10) != 0;
    s.lrc = q.Int(11) != 0;
    s.loudness = q.Real(12);
    s.size = q.Int(13);
    s.mtimeNs = q.Int(14);
    s.truePeak = q.Real(15);
    // The key is read as an optional number, so a song never given a key stays distinct from one
    // sung at key 0.
    if (const std::optional<double> key = q.Real(16))
        s.lastKey = int(*key);
    return s;
}

// The paths under folder are those between "folder/" and "folder0" ('0' follows '/').
std::string Below(const std::string& folder) {
    // The root folder already ends in a slash and must not get a second one.
    return folder.back() == '/' ? folder : folder + "/";
}
// For "/music" the range runs from "/music/" to "/music0". "/music2/a.mp3" sorts after its end and
// "/music-old/a.mp3" before its start, so neither counts as inside. Unlike LIKE, a plain range
// gives no special meaning to "%" or "_" in a folder name, and it can use the index on path.
std::string Beyond(const std::string& folder) {
    std::string end = Below(folder);
    end.back() = '0';
    return end;
}

// A word that the tokenizer keeps: one with a letter, a digit or any non-ASCII byte.
bool HasToken(const std::string& word) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so one range test covers both
    // cases. MatchQuery() uses this to drop words such as "&" or "-", which hold nothing to search
    // for.
    for (unsigned char c : word)
        if (c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
            return true;
    return false;
}

// Kana, CJK ideographs and Hangul (UTF-8 lead bytes E3 to ED): a run of such text is
// one token, so a word of it is always taken as the beginning of one ("宇多田" finds
// "宇多田ヒカル" wherever it stands among the words).
bool WrittenWithoutSpaces(const std::string& word) {
    // In valid UTF-8 these values occur only as lead bytes, as continuation bytes stay within 80
    // to BF. It is therefore enough to test the bytes one by one without decoding.
    for (unsigned char c : word)
        if (c >= 0xE3 && c <= 0xED)
            return true;
    return false;
}

// Makes the word an FTS5 string, in which a quote is written twice: a"b becomes "a""b". Typed
// words such as AND or NOT, and signs such as * or :, are then searched for as text and not read
// as query syntax.
std::string Quoted(const std::string& word) {
    std::string q = "\"";
    for (char c : word) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

// Works on the text of the path alone, so the folder need not exist, but symbolic links stay
// unresolved. From /home, "old/../songs/" becomes "/home/songs". The trailing slash is cut to
// match the stored form, except for the root, which is nothing but a slash.
std::string AbsoluteFolder(const std::string& folder) {
    std::error_code ec;
    fs::path p = fs::absolute(folder, ec).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

LibraryDatabase::~LibraryDatabase() {
    sqlite3_close(m_db);
}

std::string LibraryDatabase::DefaultPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and the folder
    // under HOME is used instead.
    if (xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.local/share";
    }
    return base + "/karaphon/library.sqlite";
}

LibraryResult LibraryDatabase::Failure(const char* what) const {
    return LibraryResult::Fail(LibraryErrorKind::Database,
                               std::string(what) + ": " + sqlite3_errmsg(m_db));
}

LibraryResult LibraryDatabase::Exec(const char* sql) {
    // SQLite allocates the message, so it is copied into reason before sqlite3_free() releases it.
    // Several statements may stand in one sql text; execution stops at the first that fails, and
    // those before it keep their effect unless a transaction is rolled back.
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return LibraryResult::Ok();
    std::string reason = message != nullptr ? message : sqlite3_errmsg(m_db);
    sqlite3_free(message);
    return LibraryResult::Fail(LibraryErrorKind::Database, reason);
}

LibraryResult LibraryDatabase::Open(const std::string& path) {
    // Open() may be called again on the same object: the old connection goes first, and closing a
    // null one does nothing. m_db then stays null until the new file has been opened.
    sqlite3_close(m_db);
    m_db = nullptr;
    const fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    // An error here is not reported by itself. If the folder is really missing, opening the file
    // fails next and gives the reason.
    if (!parent.empty())
        fs::create_directories(parent, ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. It carries the error
        // text and still has to be closed; it is null only when there was no memory for it.
        std::string reason = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return LibraryResult::Fail(LibraryErrorKind::CannotOpen, path + ": " + reason);
    }
    m_db = db;
    // The player and the command-line program may write at the same moment.
    sqlite3_busy_timeout(m_db, 10000);
    // WAL: readers never block the writer, and a commit is one append that a kill cannot
    // half-do. NORMAL sync is safe in WAL mode (a power cut may lose the last commits,
    // never the file).
    LibraryResult r = Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                           "PRAGMA foreign_keys=ON;");
    if (r)
        r = Migrate();
    // A file that could not be set up is not kept open. Database errors become CannotOpen with the
    // path added, while NewerSchema passes through unchanged, so a caller can tell a file from a
    // newer program from a broken one.
    if (!r) {
        sqlite3_close(m_db);
        m_db = nullptr;
        if (r.kind == LibraryErrorKind::Database)
            r = LibraryResult::Fail(LibraryErrorKind::CannotOpen, path + ": " + r.reason);
    }
    return r;
}

// A new, empty file reports version 0, so -1 is free to mean that the version could not be read.
int LibraryDatabase::SchemaVersion() const {
    SqliteStatement q(m_db, "PRAGMA user_version");
    return q.Step() ? static_cast<int>(q.Int(0)) : -1;
}

LibraryResult LibraryDatabase::Migrate() {
    // Each pass applies one step. A new file goes through versions 0, 1 and 2, and the fourth pass
    // finds 3 and only ends its transaction. If a step fails, the steps committed before it stay,
    // and the next Open() goes on from there.
    for (;;) {
        // The version is read inside the write transaction, so two programs opening an
        // old file at once migrate it once.
        if (LibraryResult r = Exec("BEGIN IMMEDIATE"); !r)
            return r;
        const int version = SchemaVersion();
        if (version < 0) {
            Rollback();
            return Failure("reading the schema version");
        }
        if (version > kSchemaVersion) {
            Rollback();
            return LibraryResult::Fail(LibraryErrorKind::NewerSchema,
                                       "schema version " + std::to_string(version) +
                                           " is newer than this program's " +
                                           std::to_string(kSchemaVersion));
        }
        if (version == kSchemaVersion)
            return Commit();
        LibraryResult r = Exec(kMigrations[version]);
        if (r)
            r = Exec(("PRAGMA user_version=" + std::to_string(version + 1)).c_str());
        if (r)
            r = Commit();
        if (!r) {
            Rollback();
            return r;
        }
    }
}

// IMMEDIATE takes the write lock at once, waiting for another writer up to the busy timeout,
// instead of at the first write halfway through. SQLite does not nest transactions, so Begin()
// fails while one is open; that also holds for RemoveFolder(), which calls it.
LibraryResult LibraryDatabase::Begin() {
    return Exec("BEGIN IMMEDIATE");
}
LibraryResult LibraryDatabase::Commit() {
    return Exec("COMMIT");
}
// After some errors, a full disk for example, SQLite has already rolled back by itself, and
// another ROLLBACK would only fail. With no transaction open this does nothing.
void LibraryDatabase::Rollback() {
    if (!sqlite3_get_autocommit(m_db))
        Exec("ROLLBACK");
}

LibraryResult LibraryDatabase::AddFolder(const std::string& folder, std::string* stored) {
    std::error_code ec;
    // canonical() needs the folder to exist and resolves links and "..", so different spellings of
    // one folder end up as the same row.
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(canonical, ec))
        return LibraryResult::Fail(LibraryErrorKind::NotAFolder,
                                   folder + ": " + (ec ? ec.message() : "not a folder"));
    const std::string path = canonical.string();
    // Adding a folder that is already there counts as success, and stored receives its path in
    // that case too.
    SqliteStatement q(m_db, "INSERT OR IGNORE INTO folders(path) VALUES (?1)");
    if (!q.Bind(1, path).Run())
        return Failure("adding a folder");
    if (stored != nullptr)
        *stored = path;
    return LibraryResult::Ok();
}

LibraryResult LibraryDatabase::RemoveFolder(const std::string& folder, bool& found) {
    // A folder gone from the disk is named as it was stored.
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    const std::string path = ec ? AbsoluteFolder(folder) : canonical.string();
    found = false;
    if (LibraryResult r = Begin(); !r)
        return r;
    // The folder's own row has to go first. The NOT EXISTS tests below would otherwise find the
    // folder itself and keep every song in it.
    SqliteStatement del(m_db, "DELETE FROM folders WHERE path = ?1");
    if (!del.Bind(1, path).Run()) {
        Rollback();
        return Failure("removing a folder");
    }
    // sqlite3_changes() tells of the latest DELETE only, so it is read before the next ones run.
    found = sqlite3_changes(m_db) > 0;
    // Songs under it go unless another folder (one above it, or one inside it) still
    // holds them.
    SqliteStatement songs(m_db, "DELETE FROM songs WHERE path > ?1 AND path < ?2 AND NOT EXISTS "
                                "(SELECT 1 FROM folders f WHERE songs.path > f.path || '/' AND "
                                "songs.path < f.path || '0')");
    SqliteStatement skipped(m_db,
                            "DELETE FROM skipped WHERE path > ?1 AND path < ?2 AND NOT EXISTS "
                            "(SELECT 1 FROM folders f WHERE skipped.path > f.path || '/' AND "
                            "skipped.path < f.path || '0')");
    // With the folders /m and /m/rock, removing /m deletes /m/pop/b.mp3 and keeps /m/rock/a.mp3.
    // Removing /m/rock deletes no songs, since /m still holds them.
    if (!songs.Bind(1, Below(path)).Bind(2, Beyond(path)).Run() ||
        !skipped.Bind(1, Below(path)).Bind(2, Beyond(path)).Run()) {
        Rollback();
        return Failure("removing a folder's songs");
    }
    return Commit();
}

std::vector<std::string> LibraryDatabase::Folders() const {
    std::vector<std::string> folders;
    SqliteStatement q(m_db, "SELECT path FROM folders ORDER BY path");
    while (q.Step())
        folders.push_back(q.Text(0));
    return folders;
}

LibraryResult LibraryDatabase::UpsertSong(LibrarySong& song) {
    // On a known path and member the row is updated in place and not replaced. It keeps its id,
    // which the queue and the history refer to, and its last_key, which is not in the list. A
    // stored time of -501 matches a file time of 500, as -500 - 1 = -501, so such a song keeps its
    // loudness while the size is the same.
    SqliteStatement q(m_db,
                      "INSERT INTO songs(path, member, name, artist, title, album, disc, "
                      "duration_ms, graphics, tag_lyrics, lrc, size, mtime_ns) VALUES "
                      "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
                      "ON CONFLICT(path, member) DO UPDATE SET name = excluded.name, "
                      "artist = excluded.artist, title = excluded.title, album = excluded.album, "
                      "disc = excluded.disc, duration_ms = excluded.duration_ms, "
                      "graphics = excluded.graphics, tag_lyrics = excluded.tag_lyrics, "
                      "lrc = excluded.lrc, size = excluded.size, mtime_ns = excluded.mtime_ns, "
                      // A changed file must be measured again; one only marked for
                      // reading (ForgetFileStates) keeps its measurement.
                      "loudness = CASE WHEN songs.size = excluded.size AND (songs.mtime_ns = "
                      "excluded.mtime_ns OR songs.mtime_ns = -excluded.mtime_ns - 1) "
                      "THEN songs.loudness END, "
                      "true_peak = CASE WHEN songs.size = excluded.size AND (songs.mtime_ns = "
                      "excluded.mtime_ns OR songs.mtime_ns = -excluded.mtime_ns - 1) "
                      "THEN songs.true_peak END "
                      "RETURNING id, loudness");
    q.Bind(1, song.path).Bind(2, song.member).Bind(3, song.name).Bind(4, song.artist);
    q.Bind(5, song.title).Bind(6, song.album).Bind(7, song.disc).Bind(8, song.durationMs);
    q.Bind(9, std::int64_t{song.graphics}).Bind(10, std::int64_t{song.tagLyrics});
    q.Bind(11, std::int64_t{song.lrc}).Bind(12, song.size).Bind(13, song.mtimeNs);
    if (!q.Step())
        return Failure("writing a song");
    // Gives the caller the id of a new or known song and the loudness that survived the update. A
    // new song has none yet.
    song.id = q.Int(0);
    song.loudness = q.Real(1);
    // Outside a transaction the write is committed only when the statement ends, so an error can
    // still appear after the row was returned. Hence the second check.
    q.Run();
    return q.Failed() ? Failure("writing a song") : LibraryResult::Ok();
}

// The delete trigger takes the song out of the full-text index. Queue and history rows stay with
// their song_id set to NULL, and the history still has its own copy of the path. An id that is not
// there deletes nothing and is no error.
LibraryResult LibraryDatabase::RemoveSong(std::int64_t id) {
    SqliteStatement q(m_db, "DELETE FROM songs WHERE id = ?1");
    return q.Bind(1, id).Run() ? LibraryResult::Ok() : Failure("removing a song");
}

// Touches neither size, time nor loudness, so no new measurement is needed. The full-text trigger
// does not run either, as it watches only artist, title, disc and name.
LibraryResult LibraryDatabase::SetCompanions(std::int64_t id, bool graphics, bool lrc) {
    SqliteStatement q(m_db, "UPDATE songs SET graphics = ?2, lrc = ?3 WHERE id = ?1");
    return q.Bind(1, id).Bind(2, std::int64_t{graphics}).Bind(3, std::int64_t{lrc}).Run()
               ? LibraryResult::Ok()
               : Failure("writing a song's companions");
}

// Both figures are written in one statement, so a new loudness never stands beside the true peak
// of an earlier measurement. LibraryAnalyzer calls this inside its own transactions.
LibraryResult LibraryDatabase::SetLoudness(std::int64_t id, std::optional<double> lufs,
                                           std::optional<double> truePeak) {
    SqliteStatement q(m_db, "UPDATE songs SET loudness = ?2, true_peak = ?3 WHERE id = ?1");
    return q.Bind(1, id).Bind(2, lufs).Bind(3, truePeak).Run() ? LibraryResult::Ok()
                                                               : Failure("writing a loudness");
}

// UpsertSong() leaves this column alone, so reading the file again does not lose the key.
LibraryResult LibraryDatabase::SetLastKey(std::int64_t id, int semitones) {
    SqliteStatement q(m_db, "UPDATE songs SET last_key = ?2 WHERE id = ?1");
    return q.Bind(1, id).Bind(2, std::int64_t{semitones}).Run() ? LibraryResult::Ok()
                                                                : Failure("writing a song's key");
}

std::vector<LibrarySong> LibraryDatabase::SongsUnder(const std::string& folder) const {
    std::vector<LibrarySong> songs;
    // The bounds are compared as text, so folder has to be spelled as stored, the way Folders()
    // returns it. The rows come in no promised order.
    const std::string sql =
        std::string("SELECT ") + kSongColumns + " FROM songs s WHERE s.path > ?1 AND s.path < ?2";
    SqliteStatement q(m_db, sql.c_str());
    q.Bind(1, Below(folder)).Bind(2, Beyond(folder));
    while (q.Step())
        songs.push_back(ReadSong(q));
    return songs;
}

std::optional<LibrarySong> LibraryDatabase::SongById(std::int64_t id) const {
    const std::string sql = std::string("SELECT ") + kSongColumns + " FROM songs s WHERE s.id = ?1";
    SqliteStatement q(m_db, sql.c_str());
    q.Bind(1, id);
    if (!q.Step())
        return std::nullopt;
    return ReadSong(q);
}

// The whole list is read before it is returned, so no read is still open while LibraryAnalyzer
// writes its results. A song found too quiet to measure keeps a NULL loudness and is listed again
// next time.
std::vector<LibrarySong> LibraryDatabase::SongsWithoutLoudness() const {
    std::vector<LibrarySong> songs;
    const std::string sql = std::string("SELECT ") + kSongColumns +
                            " FROM songs s WHERE s.loudness IS NULL ORDER BY s.id";
    SqliteStatement q(m_db, sql.c_str());
    while (q.Step())
        songs.push_back(ReadSong(q));
    return songs;
}

std::vector<LibrarySong> LibraryDatabase::Page(const std::string& words, SongOrder order,
                                               bool descending, int limit, int offset) const {
    // Without words the whole library is paged, and Rank then means the artist order, as there is
    // nothing to rank by. With words, Rank goes to Search(), where descending has no effect.
    const bool searching = !words.empty();
    if (searching && order == SongOrder::Rank)
        return Search(words, limit, offset);
    std::vector<LibrarySong> songs;
    std::string match;
    if (searching) {
        // Words without a letter or digit, such as "&", give an empty page here and not the whole
        // library.
        match = MatchQuery(words, false);
        if (match.empty())
            return songs;
    }
    // Every order ends in the id, so that pages never overlap or leave a song out.
    const char* dir = descending ? " DESC" : "";
    // Built from fixed texts only; nothing typed by the user goes into it. Title descending gives
    // title, artist and id all with DESC, so songs_by_title can simply be read backwards. For
    // Graphics and LastKey only the first column and the id turn round, and artist and title stay
    // ascending. SQLite sorts NULL before numbers, so songs without a last key come first when
    // ascending and last when descending.
    std::string by;
    switch (order) {
    case SongOrder::Rank:
    case SongOrder::Artist:
        by = std::string("s.artist COLLATE NOCASE") + dir + ", s.title COLLATE NOCASE" + dir;
        break;
    case SongOrder::Title:
        by = std::string("s.title COLLATE NOCASE") + dir + ", s.artist COLLATE NOCASE" + dir;
        break;
    case SongOrder::Disc:
        by = std::string("s.disc COLLATE NOCASE") + dir;
        break;
    case SongOrder::Duration:
        by = std::string("s.duration_ms") + dir;
        break;
    case SongOrder::Graphics:
        by = std::string("s.graphics") + dir + ", s.artist COLLATE NOCASE, s.title COLLATE NOCASE";
        break;
    case SongOrder::LastKey:
        by = std::string("s.last_key") + dir + ", s.artist COLLATE NOCASE, s.title COLLATE NOCASE";
        break;
    }
    by += std::string(", s.id") + dir;
    // ?3 is part of the statement only when searching, which is why it is bound under the same
    // condition below.
    const std::string sql =
        std::string("SELECT ") + kSongColumns + " FROM songs s" +
        (searching ? " WHERE s.id IN (SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?3)" : "") +
        " ORDER BY " + by + " LIMIT ?1 OFFSET ?2";
    SqliteStatement q(m_db, sql.c_str());
    q.Bind(1, std::int64_t{limit}).Bind(2, std::int64_t{offset});
    if (searching)
        q.Bind(3, match);
    while (q.Step())
        songs.push_back(ReadSong(q));
    return songs;
}

std::int64_t LibraryDatabase::SongCount() const {
    SqliteStatement q(m_db, "SELECT count(*) FROM songs");
    return q.Step() ? q.Int(0) : 0;
}

std::vector<LibrarySong> LibraryDatabase::AllSongs() const {
    std::vector<LibrarySong> songs;
    // The same order as the ascending artist order of Page(), but with the whole library in memory
    // at once.
    const std::string sql = std::string("SELECT ") + kSongColumns +
                            " FROM songs s ORDER BY s.artist COLLATE NOCASE, "
                            "s.title COLLATE NOCASE, s.id";
    SqliteStatement q(m_db, sql.c_str());
    while (q.Step())
        songs.push_back(ReadSong(q));
    return songs;
}

LibraryResult LibraryDatabase::SetSkipped(const SkippedFile& file) {
    // The path is the primary key, so a file skipped again replaces its old row, with the new
    // reason, size and time.
    SqliteStatement q(m_db, "INSERT OR REPLACE INTO skipped(path, size, mtime_ns, reason) "
                            "VALUES (?1, ?2, ?3, ?4)");
    return q.Bind(1, file.path).Bind(2, file.size).Bind(3, file.mtimeNs).Bind(4, file.reason).Run()
               ? LibraryResult::Ok()
               : Failure("writing a skipped file");
}

LibraryResult LibraryDatabase::ClearSkipped(const std::string& path) {
    SqliteStatement q(m_db, "DELETE FROM skipped WHERE path = ?1");
    return q.Bind(1, path).Run() ? LibraryResult::Ok() : Failure("clearing a skipped file");
}

std::vector<SkippedFile> LibraryDatabase::SkippedUnder(const std::string& folder) const {
    std::vector<SkippedFile> files;
    // The columns are listed in the order of SkippedFile's members, which is not the order in the
    // table, because each row fills the struct by position.
    SqliteStatement q(m_db, "SELECT path, reason, size, mtime_ns FROM skipped "
                            "WHERE path > ?1 AND path < ?2");
    q.Bind(1, Below(folder)).Bind(2, Beyond(folder));
    while (q.Step())
        files.push_back({q.Text(0), q.Text(1), q.Int(2), q.Int(3)});
    return files;
}

// "love me do" becomes "love" AND "me" AND "do"*, so the last word matches while it is still being
// typed. With wholeWordsInTitleArtist it becomes {artist title} : ("love" AND "me" AND "do"),
// where each word must stand complete in one of those two columns. Without a usable word the
// result is empty, and callers must not pass that on as a query.
std::string LibraryDatabase::MatchQuery(const std::string& words, bool wholeWordsInTitleArtist) {
    std::vector<std::string> kept;
    std::size_t i = 0;
    while (i < words.size()) {
        while (i < words.size() && (words[i] == ' ' || words[i] == '\t' || words[i] == '\n'))
            ++i;
        std::size_t end = i;
        while (end < words.size() && words[end] != ' ' && words[end] != '\t' && words[end] != '\n')
            ++end;
        if (end > i && HasToken(words.substr(i, end - i)))
            kept.push_back(words.substr(i, end - i));
        i = end;
    }
    if (kept.empty())
        return {};
    std::string query;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k > 0)
            query += " AND ";
        query += Quoted(kept[k]);
        // The star has to follow the closing quote; inside the quotes it would be part of the text
        // and not a prefix search.
        if (!wholeWordsInTitleArtist && (k + 1 == kept.size() || WrittenWithoutSpaces(kept[k])))
            query += '*';
    }
    return wholeWordsInTitleArtist ? "{artist title} : (" + query + ")" : query;
}

std::int64_t LibraryDatabase::CountMatches(const std::string& query) const {
    SqliteStatement q(m_db, "SELECT count(*) FROM songs_fts WHERE songs_fts MATCH ?1");
    q.Bind(1, query);
    return q.Step() ? q.Int(0) : 0;
}

// The whole-word title and artist matches first, then the others; each part is read
// from the index alone, so that as-you-type queries stop after the rows shown. The
// full-text rank orders each part only while the matches are few enough to rank
// quickly: over a broad word ("love" in 200,000 songs) ranking every match would cost
// more than a keystroke may take.
std::vector<LibrarySong> LibraryDatabase::Search(const std::string& words, int limit,
                                                 int offset) const {
    std::vector<LibrarySong> songs;
    const std::string all = MatchQuery(words, false);
    if (all.empty() || limit == 0)
        return songs;
    const std::string whole = MatchQuery(words, true);
    // A song that matches whole would also match all, so it is taken out here; otherwise it would
    // be listed twice.
    const std::string rest = "(" + all + ") NOT (" + whole + ")";
    const bool ranked = CountMatches(all) <= kRankedMatches;
    // The weights follow the columns of songs_fts: artist 10, title 10, disc 4, name 1. bm25()
    // gives better matches the smaller number, so the ascending order puts them first, and rowid
    // settles ties so that pages stay stable.
    const char* const sql[2] = {
        "SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?1 LIMIT ?2 OFFSET ?3",
        "SELECT rowid FROM songs_fts WHERE songs_fts MATCH ?1 "
        "ORDER BY bm25(songs_fts, 10.0, 10.0, 4.0, 1.0), rowid LIMIT ?2 OFFSET ?3"};
    std::vector<std::int64_t> ids;
    std::int64_t skip = offset;
    // With 25 whole-word matches, limit 20 and offset 20, the first part gives 5 songs and the
    // second 15 from its start. At offset 30 the first part gives none, and the second skips 30 -
    // 25 = 5. A negative limit is passed on as -1, which SQLite takes as no limit.
    for (const std::string* part : {&whole, &rest}) {
        const std::int64_t want =
            limit < 0 ? -1 : std::int64_t{limit} - static_cast<std::int64_t>(ids.size());
        if (want == 0)
            break;
        SqliteStatement q(m_db, sql[ranked ? 1 : 0]);
        q.Bind(1, *part).Bind(2, want).Bind(3, skip);
        const std::size_t before = ids.size();
        while (q.Step())
            ids.push_back(q.Int(0));
        // The second part starts after what the offset left of the first.
        if (part == &whole)
            skip = ids.size() > before ? 0 : std::max<std::int64_t>(0, skip - CountMatches(whole));
    }
    const std::string one = std::string("SELECT ") + kSongColumns + " FROM songs s WHERE s.id = ?1";
    SqliteStatement q(m_db, one.c_str());
    // The songs are fetched one by one to keep the order of ids, which a single IN query would not
    // promise. An id whose song has gone in the meantime is left out, so the page may be shorter.
    for (std::int64_t id : ids) {
        q.Reset();
        q.Bind(1, id);
        if (q.Step())
            songs.push_back(ReadSong(q));
    }
    return songs;
}

// A missing key and a stored empty value both come back as an empty string, so a caller cannot
// tell them apart.
std::string LibraryDatabase::Setting(const std::string& key) const {
    SqliteStatement q(m_db, "SELECT value FROM settings WHERE key = ?1");
    q.Bind(1, key);
    return q.Step() ? q.Text(0) : std::string();
}

LibraryResult LibraryDatabase::SetSetting(const std::string& key, const std::string& value) {
    SqliteStatement q(m_db, "INSERT OR REPLACE INTO settings(key, value) VALUES (?1, ?2)");
    return q.Bind(1, key).Bind(2, value).Run() ? LibraryResult::Ok() : Failure("writing a setting");
}

// A time of 500 becomes -501, and 0 becomes -1, so even 0 ends up marked. The condition leaves
// marked rows alone; a second call would otherwise turn them back into ordinary times.
LibraryResult LibraryDatabase::ForgetFileStates() {
    // The time is kept, negated, so that an unchanged file keeps its loudness.
    return Exec("UPDATE songs SET mtime_ns = -mtime_ns - 1 WHERE mtime_ns >= 0; "
                "DELETE FROM skipped;");
}
