// What must survive: a scan killed with SIGKILL in the middle of a transaction leaves a
// database that opens, passes the integrity check and finishes on the next scan; an
// older schema is migrated with its songs kept; a newer one is left untouched.
#include "library/LibraryDatabase.h"
#include "library/LibraryScanner.h"
#include "tests/library/LibraryFiles.h"
#include "tests/support/TestFiles.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives the first column of the first row as text, or an empty string when the open, the statement
// or the step fails or the value is NULL. The tests compare it with non-empty text, so a failure
// fails the check.
std::string QueryText(const std::string& dbPath, const char* sql) {
    sqlite3* db = nullptr;
    std::string text;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // One step is enough for INSERT and UPDATE with RETURNING too: SQLite makes all the
        // changes before it hands out the first row.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
            text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // The text was copied above because its pointer dies with the statement. The statement
        // goes before the connection, as sqlite3_close refuses one that still has statements.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return text;
}

bool Exec(const std::string& dbPath, const char* sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

TEST(LibraryDurability, SurvivesAKillInTheMiddleOfAScan) {
    TempDir dir;
    const std::string songs = dir.Path("songs");
    fs::create_directories(songs);
    constexpr int kSongs = 400;
    WriteMp3(songs + "/first.mp3");
    // Hard links give 399 more names to the one file's data, so with first.mp3 the folder holds
    // 400 songs for the cost of writing one.
    for (int i = 1; i < kSongs; ++i)
        fs::create_hard_link(songs + "/first.mp3",
                             songs + "/Artist " + std::to_string(i) + " - Title.mp3");
    const std::string dbPath = dir.Path("library.sqlite");
    {
        // The block closes this connection before the fork: an SQLite connection must not be
        // carried into a child process.
        LibraryDatabase db;
        ASSERT_TRUE(db.Open(dbPath).ok());
        ASSERT_TRUE(db.AddFolder(songs).ok());
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In the child: killed outright after 150 songs, between two commits.
        LibraryDatabase db;
        // _exit runs no destructors or exit handlers, so the child neither cleans up the TempDir
        // it shares with the parent nor goes on with the other tests. Codes 3 and 4 tell a failed
        // open from a scan that ended without the kill.
        if (!db.Open(dbPath).ok())
            _exit(3);
        LibraryScanner scanner(db);
        ScanReport report;
        scanner.Scan({}, report, [](const ScanProgress& p) {
            // SIGKILL cannot be caught, so no rollback or close runs and the files stay as the
            // open transaction left them.
            if (p.filesDone == 150)
                raise(SIGKILL);
        });
        _exit(4); // the kill did not come
    }
    int status = 0;
    // Once this returns the child is gone, and its locks with it, before the parent touches the
    // database.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    // This plain connection is the first after the kill, so SQLite's own recovery happens here,
    // before LibraryDatabase opens the file.
    EXPECT_EQ(QueryText(dbPath, "PRAGMA integrity_check"), "ok");
    LibraryDatabase db;
    ASSERT_TRUE(db.Open(dbPath).ok());
    // Only whole transactions are there: fewer than were read, none half-written.
    const std::int64_t kept = db.SongCount();
    // More than none shows that a commit came before the kill; fewer than 150 shows that the open
    // transaction was dropped.
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 150);
    // The index holds exactly the songs kept (the files sort before first.mp3).
    EXPECT_EQ(db.Search("title").size(), static_cast<std::size_t>(kept));
    LibraryScanner scanner(db);
    ScanReport report;
    ASSERT_TRUE(scanner.Scan({}, report).ok());
    EXPECT_EQ(report.songs, kSongs);
    // Only the songs that were lost are added: with 100 kept it would be 300, while the total is
    // 400 either way.
    EXPECT_EQ(report.added, kSongs - kept);
    EXPECT_EQ(db.SongCount(), kSongs);
    EXPECT_EQ(db.Search("artist 399").size(), 1u);
    // Every linked name has the word Title and first.mp3 has not: 400 - 1 = 399.
    EXPECT_EQ(db.Search("title").size(), static_cast<std::size_t>(kSongs - 1));
    EXPECT_EQ(QueryText(dbPath, "PRAGMA integrity_check"), "ok");
    // The full-text index agrees with the songs (FTS5's own check fails otherwise).
    EXPECT_TRUE(Exec(dbPath, "INSERT INTO songs_fts(songs_fts) VALUES('integrity-check')"));
}

// The schema as the first version wrote it, frozen here as such a file holds it.
const char kVersion1[] = R"(
CREATE TABLE folders(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);
CREATE TABLE songs(id INTEGER PRIMARY KEY, path TEXT NOT NULL, member TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '', artist TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '',
    album TEXT NOT NULL DEFAULT '', disc TEXT NOT NULL DEFAULT '',
    duration_ms INTEGER NOT NULL DEFAULT 0, graphics INTEGER NOT NULL DEFAULT 0,
    tag_lyrics INTEGER NOT NULL DEFAULT 0, lrc INTEGER NOT NULL DEFAULT 0, loudness REAL,
    size INTEGER NOT NULL DEFAULT 0, mtime_ns INTEGER NOT NULL DEFAULT 0, UNIQUE(path, member));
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
INSERT INTO folders(path) VALUES ('/songs');
INSERT INTO songs(id, path, name, artist, title, disc, duration_ms, graphics, loudness, size,
    mtime_ns) VALUES (42, '/songs/SC1-01 - Björk - Jóga.mp3', 'SC1-01 - Björk - Jóga', 'Björk',
    'Jóga', 'SC1-01', 300000, 1, -14.5, 1234, 5678);
PRAGMA user_version = 1;
)";

void WriteDatabase(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_close(db);
}

TEST(LibraryDurability, MigratesAnOlderSchema) {
    TempDir dir;
    const std::string path = dir.Path("library.sqlite");
    WriteDatabase(path, kVersion1);
    LibraryDatabase db;
    ASSERT_TRUE(db.Open(path).ok());
    EXPECT_EQ(db.SchemaVersion(), LibraryDatabase::kSchemaVersion);
    // The old file gave this row its id explicitly, so finding 42 shows that songs keep their ids
    // and not only their fields.
    const auto song = db.SongById(42);
    ASSERT_TRUE(song.has_value());
    EXPECT_EQ(song->title, "Jóga");
    EXPECT_TRUE(song->graphics);
    ASSERT_TRUE(song->loudness.has_value());
    EXPECT_DOUBLE_EQ(*song->loudness, -14.5);
    // Words without accents find Björk and Jóga, so the full-text index still works after the
    // migration.
    ASSERT_EQ(db.Search("bjork joga").size(), 1u);
    EXPECT_EQ(db.Folders(), std::vector<std::string>{"/songs"});
    // The night's tables are there and usable.
    EXPECT_EQ(QueryText(path, "INSERT INTO singers(name, created_at) VALUES ('Ana', 1) "
                              "RETURNING name"),
              "Ana");
    // Version 1 has no last_key column, so the migration must have added it to the table that
    // holds the old songs.
    EXPECT_EQ(QueryText(path, "UPDATE songs SET last_key = -2 WHERE id = 42 RETURNING last_key"),
              "-2");
    EXPECT_EQ(QueryText(path, "SELECT count(*) FROM queue"), "0");
    EXPECT_EQ(QueryText(path, "SELECT count(*) FROM history"), "0");
    // WAL mode is stored in the file, so this separate connection sees it; the version 1 script
    // does not set it.
    EXPECT_EQ(QueryText(path, "PRAGMA journal_mode"), "wal");
    // Opening again changes nothing.
    LibraryDatabase again;
    ASSERT_TRUE(again.Open(path).ok());
    EXPECT_EQ(again.SongCount(), 1);
}

TEST(LibraryDurability, LeavesANewerSchemaAlone) {
    TempDir dir;
    const std::string path = dir.Path("library.sqlite");
    // The number has to stay above kSchemaVersion for this file to count as newer.
    WriteDatabase(path, "CREATE TABLE songs(x); INSERT INTO songs VALUES (1); "
                        "PRAGMA user_version = 99;");
    LibraryDatabase db;
    const LibraryResult r = db.Open(path);
    EXPECT_EQ(r.kind, LibraryErrorKind::NewerSchema);
    EXPECT_FALSE(db.IsOpen());
    // Read from the file itself: the refused open changed neither the version nor the row.
    EXPECT_EQ(QueryText(path, "PRAGMA user_version"), "99");
    EXPECT_EQ(QueryText(path, "SELECT count(*) FROM songs"), "1");
}

TEST(LibraryDurability, RefusesAFileThatIsNoDatabase) {
    TempDir dir;
    const std::string path = dir.Path("library.sqlite");
    WriteBytes(path, RandomBytes(8192, 11));
    LibraryDatabase db;
    // sqlite3_open alone does not read the file, so the refusal has to come from a first read,
    // which finds no SQLite header in these bytes.
    EXPECT_EQ(db.Open(path).kind, LibraryErrorKind::CannotOpen);
    EXPECT_EQ(fs::file_size(path), 8192u);
}

} // namespace
