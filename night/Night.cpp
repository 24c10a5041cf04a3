/*
 * Runs a karaoke night: keeps the singers' rotation and queues, and takes the turns through the
 * phases Idle, Countdown, Held and Singing. BeginTurn asks UpNext for a singer, OpenFor opens the
 * head of their queue and starts the countdown, StartSong plays it, and FinishSong records it once
 * it ends or the host goes on. The order, the queues and the settings are kept in the database
 * too, from which Load picks the night up again. A second player fills the gaps with break music,
 * which StartSong fades out before the song is heard.
 */
#include "night/Night.h"

#include "engine/Player.h"
#include "library/LibraryDatabase.h"
#include "library/SqliteStatement.h"
#include "media/OpenAudioSource.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <sqlite3.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kCountdownKey = "night.countdown";
const char* const kBreakFolderKey = "night.break_music";
const char* const kBreakVolumeKey = "night.break_volume";
const char* const kJoinKey = "night.join_after_current";
const char* const kDisplayDelayKey = "night.display_delay";
const char* const kLastKey = "night.last";       // whose turn ended last
const char* const kSingingKey = "night.singing"; // who was singing; "" between songs

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Folded(const std::string& s) {
    std::string f = s;
    for (char& c : f)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return f;
}

bool AllDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Stored settings are text that may be empty or damaged. No leading number, or one too large for
// 64 bits, makes stoll throw and gives the fallback; "12abc" gives 12.
std::int64_t ToInt(const std::string& s, std::int64_t fallback) {
    if (s.empty())
        return fallback;
    try {
        return std::stoll(s);
    } catch (...) {
        return fallback;
    }
}

// The tempo reaches the player once it can change it; until then the entry keeps it.
template <class P> void ApplyTempo(P& player, int tempo) {
    // The test works because this is a template: the branch not taken is dropped without having to
    // compile. In an ordinary function a Player without SetTempo would break the build.
    if constexpr (requires { player.SetTempo(tempo); })
        player.SetTempo(tempo);
}

template <class P> constexpr bool HasTempo() {
    return requires(P & p) {
        p.SetTempo(100);
    };
}

} // namespace

Night::Night(LibraryDatabase& db, Player& songs, QObject* parent)
    : QObject(parent), m_db(db), m_songs(songs) {
    // One tick is one second of the countdown. The fade timer runs 25 times a second. Neither
    // starts here: OpenFor and Start start the first, Fade the second.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &Night::Tick);
    m_fadeTimer.setInterval(40);
    connect(&m_fadeTimer, &QTimer::timeout, this, &Night::FadeStep);
    connect(&m_songs, &Player::SongEnded, this, &Night::OnSongEnded);
}

// The break player is made and owned here, so it is shut down here. The player of the songs is
// borrowed and left running.
Night::~Night() {
    if (m_break)
        m_break->Shutdown();
}

bool Night::TempoApplies() {
    return HasTempo<Player>();
}

// Runs write inside one transaction: if it returns false, its statements are undone together.
// Memory is not rolled back, so callers either change it after success or put back a copy they
// kept.
NightResult Night::Persist(const std::function<bool()>& write, const char* what) {
    if (!m_db.Begin())
        return NightResult::Fail(NightErrorKind::Database,
                                 std::string(what) + ": " + sqlite3_errmsg(m_db.Handle()));
    if (!write()) {
        // Taken before the rollback, which is a statement of its own and would replace sqlite's
        // message.
        std::string reason = std::string(what) + ": " + sqlite3_errmsg(m_db.Handle());
        m_db.Rollback();
        return NightResult::Fail(NightErrorKind::Database, reason);
    }
    if (!m_db.Commit()) {
        m_db.Rollback();
        return NightResult::Fail(NightErrorKind::Database,
                                 std::string(what) + ": " + sqlite3_errmsg(m_db.Handle()));
    }
    return NightResult::Ok();
}

NightResult Night::SetSetting(const char* key, const std::string& value) {
    if (LibraryResult r = m_db.SetSetting(key, value); !r)
        return NightResult::Fail(NightErrorKind::Database, r.reason);
    return NightResult::Ok();
}

NightResult Night::Load() {
    // Filled apart from m_rotation, so a failure to read the singers returns with the rotation in
    // use untouched.
    Rotation loaded;
    {
        SqliteStatement q(m_db.Handle(), "SELECT id, name FROM singers WHERE rotation IS NOT NULL "
                                         "ORDER BY rotation, id");
        while (q.Step()) {
            NightSinger s;
            s.id = q.Int(0);
            s.name = q.Text(1);
            loaded.Add(std::move(s), false);
        }
        if (q.Failed())
            return NightResult::Fail(NightErrorKind::Database, sqlite3_errmsg(m_db.Handle()));
    }
    {
        SqliteStatement q(m_db.Handle(),
                          "SELECT q.id, q.singer_id, COALESCE(q.song_id, 0), "
                          "CASE WHEN q.path = '' THEN COALESCE(s.path, '') ELSE q.path END, "
                          "q.title, q.artist, q.duration_ms, q.key, q.tempo "
                          "FROM queue q LEFT JOIN songs s ON s.id = q.song_id "
                          "ORDER BY q.position, q.id");
        while (q.Step()) {
            NightSinger* s = nullptr;
            for (const NightSinger& c : loaded.Singers())
                if (c.id == q.Int(1))
                    s = loaded.Find(c.id);
            // The singer is not in the rotation, so the entry has no queue to go into. Its row is
            // left as it is.
            if (!s)
                continue;
            NightEntry e;
            e.id = q.Int(0);
            e.songId = q.Int(2);
            e.path = q.Text(3);
            e.title = q.Text(4);
            e.artist = q.Text(5);
            e.durationMs = q.Int(6);
            e.key = int(q.Int(7));
            e.tempo = int(q.Int(8));
            // An empty path means that neither the entry nor a library song supplies one. There
            // would be nothing to open, so it stays out of the queue in memory.
            if (!e.path.empty())
                s->queue.push_back(std::move(e));
        }
    }
    m_rotation = std::move(loaded);
    // Clamped because the stored number may lie outside the range that SetCountdown accepts. A
    // missing or unreadable one gives the default.
    m_countdown = int(std::clamp<std::int64_t>(
        ToInt(m_db.Setting(kCountdownKey), kDefaultCountdown), 0, kMaxCountdown));
    m_breakVolume = int(std::clamp<std::int64_t>(
        ToInt(m_db.Setting(kBreakVolumeKey), kDefaultBreakVolume), 0, 100));
    m_breakFolder = m_db.Setting(kBreakFolderKey);
    m_joinAfterCurrent = m_db.Setting(kJoinKey) == "1";
    m_displayDelay = int(
        std::clamp<std::int64_t>(ToInt(m_db.Setting(kDisplayDelayKey), 0), 0, kMaxDisplayDelay));
    // A song that was singing when the program ended is still at the head of its
    // singer's queue: that singer goes first again.
    const std::int64_t singing = ToInt(m_db.Setting(kSingingKey), 0);
    const std::int64_t last = ToInt(m_db.Setting(kLastKey), 0);
    // StartSong writes the singing key and FinishSong clears it, so a singer found here was cut
    // off. The place before theirs becomes current to keep the round in step, and m_resumeAt makes
    // UpNext name them first. Without such a singer the night goes on after the one who sang last.
    if (const NightSinger* s = m_rotation.Find(singing); s && !s->queue.empty()) {
        m_rotation.SetCurrent(m_rotation.Before(singing));
        m_resumeAt = singing;
    } else {
        m_rotation.SetCurrent(last);
    }
    emit Changed();
    return NightResult::Ok();
}

// Writes the places 1, 2, 3 and so on in the order m_rotation has now. It stops at the first
// failure with earlier rows already changed, so callers wrap it in Persist. The UPDATE touches
// existing rows alone: a new singer must be inserted first.
NightResult Night::WriteOrder() {
    SqliteStatement q(m_db.Handle(), "UPDATE singers SET rotation = ?1 WHERE id = ?2");
    std::int64_t position = 1;
    for (const NightSinger& s : m_rotation.Singers()) {
        q.Reset();
        if (!q.Bind(1, std::optional<double>(double(position++))).Bind(2, s.id).Run())
            return NightResult::Fail(NightErrorKind::Database, sqlite3_errmsg(m_db.Handle()));
    }
    return NightResult::Ok();
}

// Numbers the rows from 1 in the order of the singer's queue in memory, so the queue must have its
// new order before the call. As with WriteOrder, Persist undoes a half-written result.
NightResult Night::WriteQueue(const NightSinger& singer) {
    SqliteStatement q(m_db.Handle(), "UPDATE queue SET position = ?1 WHERE id = ?2");
    std::int64_t position = 1;
    for (const NightEntry& e : singer.queue) {
        q.Reset();
        if (!q.Bind(1, std::optional<double>(double(position++))).Bind(2, e.id).Run())
            return NightResult::Fail(NightErrorKind::Database, sqlite3_errmsg(m_db.Handle()));
    }
    return NightResult::Ok();
}

// Gives the singer whose turn comes next, or 0 when nobody has a song. In the countdown that is
// the singer whose song is already open. Next comes a singer to resume after a restart, and then
// the rotation decides.
std::int64_t Night::UpNext() const {
    if (m_phase == Phase::Countdown || m_phase == Phase::Held)
        return m_singer;
    if (m_resumeAt != 0 && m_rotation.Find(m_resumeAt))
        return m_resumeAt;
    if (m_phase == Phase::Singing) {
        // The one after the singer singing, who may sing again when alone.
        const std::vector<std::int64_t> up = m_rotation.Upcoming();
        for (std::int64_t id : up)
            if (id != m_singer)
                return id;
        // Nobody else is waiting. The song being sung is still in its singer's queue, so that
        // singer is next only with at least two entries.
        const NightSinger* s = m_rotation.Find(m_singer);
        return s && s->queue.size() > 1 ? m_singer : 0;
    }
    return m_rotation.NextUp();
}

// The singers who follow UpNext, at most count of them, in rotation order. Those without songs are
// passed over, and so is the one singing, who would otherwise turn up as waiting.
std::vector<std::int64_t> Night::AfterNext(int count) const {
    std::vector<std::int64_t> after;
    const std::int64_t next = UpNext();
    if (next == 0)
        return after;
    for (std::int64_t id : m_rotation.OrderFrom(next)) {
        if (int(after.size()) >= count)
            break;
        const NightSinger* s = m_rotation.Find(id);
        if (id != next && id != SingingNow() && s && !s->queue.empty())
            after.push_back(id);
    }
    return after;
}

// Finds the entry whose turn is on, whether it is being sung or still waits in the countdown. The
// pointer goes into the singer's queue and is no longer good once that queue changes, which is why
// FinishSong copies the entry.
const NightEntry* Night::Sung() const {
    if (m_phase == Phase::Idle)
        return nullptr;
    const NightSinger* s = m_rotation.Find(m_singer);
    if (!s)
        return nullptr;
    for (const NightEntry& e : s->queue)
        if (e.id == m_entry)
            return &e;
    return nullptr;
}

// --- singers and their queues ---

NightResult Night::AddSinger(const std::string& rawName, std::int64_t* id) {
    const std::string name = Trimmed(rawName);
    if (name.empty())
        return NightResult::Fail(NightErrorKind::BadName, "a singer needs a name");
    // Compared without regard to case, so "anna" is refused while "Anna" is in the rotation. A
    // name known to the database but not in the rotation passes here and is looked up below.
    for (const NightSinger& s : m_rotation.Singers())
        if (Folded(s.name) == Folded(name))
            return NightResult::Fail(NightErrorKind::BadName, name + " is in the rotation already");
    std::int64_t singerId = 0;
    std::string stored = name;
    NightResult r = Persist(
        [&] {
            // A regular keeps their id, and with it the keys they sang at.
            SqliteStatement find(m_db.Handle(),
                                 "SELECT id, name FROM singers WHERE name = ?1 COLLATE NOCASE");
            find.Bind(1, name);
            if (find.Step()) {
                singerId = find.Int(0);
                // The spelling on record wins: someone stored as "Anna" and typed in as "ANNA"
                // joins as "Anna".
                stored = find.Text(1);
            } else {
                SqliteStatement add(m_db.Handle(),
                                    "INSERT INTO singers(name, created_at) VALUES (?1, ?2)");
                if (!add.Bind(1, name).Bind(2, NowSeconds()).Run())
                    return false;
                singerId = sqlite3_last_insert_rowid(m_db.Handle());
            }
            // WriteOrder reads m_rotation, so a copy with the new singer takes its place while the
            // order is written and is then swapped out again. The singer joins the real rotation
            // below, once the transaction has gone through.
            Rotation after = m_rotation;
            after.Add(NightSinger{singerId, stored, {}}, m_joinAfterCurrent);
            std::swap(after, m_rotation);
            const bool ok = WriteOrder().ok();
            std::swap(after, m_rotation);
            return ok;
        },
        "adding a singer");
    if (!r)
        return r;
    m_rotation.Add(NightSinger{singerId, stored, {}}, m_joinAfterCurrent);
    if (id)
        *id = singerId;
    emit Changed();
    return r;
}

NightResult Night::RenameSinger(std::int64_t id, const std::string& rawName) {
    NightSinger* singer = m_rotation.Find(id);
    if (!singer)
        return NightResult::Fail(NightErrorKind::NoSuchSinger);
    const std::string name = Trimmed(rawName);
    if (name.empty())
        return NightResult::Fail(NightErrorKind::BadName, "a singer needs a name");
    // The row is changed before the name in memory, so a refusal by the database leaves the singer
    // as they were.
    SqliteStatement q(m_db.Handle(), "UPDATE singers SET name = ?1 WHERE id = ?2");
    if (!q.Bind(1, name).Bind(2, id).Run())
        return NightResult::Fail(NightErrorKind::BadName,
                                 name + ": " + sqlite3_errmsg(m_db.Handle()));
    singer->name = name;
    emit Changed();
    return NightResult::Ok();
}

NightResult Night::RemoveSinger(std::int64_t id) {
    if (!m_rotation.Find(id))
        return NightResult::Fail(NightErrorKind::NoSuchSinger);
    // Asked now, because m_singer is cleared below. It tells whether the singer's departure also
    // ends a turn; removing someone else leaves the song or countdown running.
    const bool theirs = m_singer == id && m_phase != Phase::Idle;
    // The singer stays a regular; their songs not sung leave with them.
    NightResult r = Persist(
        [&] {
            SqliteStatement out(m_db.Handle(), "UPDATE singers SET rotation = NULL WHERE id = ?1");
            SqliteStatement queue(m_db.Handle(), "DELETE FROM queue WHERE singer_id = ?1");
            return out.Bind(1, id).Run() && queue.Bind(1, id).Run();
        },
        "removing a singer");
    if (!r)
        return r;
    if (theirs) {
        m_tick.stop();
        m_songs.Stop();
        // Cleared before the singer leaves the rotation, so that these ids do not go on naming a
        // singer and an entry that are gone.
        m_singer = m_entry = 0;
    }
    m_rotation.Remove(id);
    if (m_resumeAt == id)
        m_resumeAt = 0;
    (void)SetSetting(kLastKey, std::to_string(m_rotation.Current()));
    emit Changed();
    // The turn that was on has lost its singer. With the phase back at Idle, BeginTurn chooses
    // from the rotation as it is now.
    if (theirs) {
        (void)SetSetting(kSingingKey, "");
        SetPhase(Phase::Idle);
        BeginTurn();
    }
    return r;
}

NightResult Night::MoveSinger(std::int64_t id, int position) {
    if (!m_rotation.Find(id))
        return NightResult::Fail(NightErrorKind::NoSuchSinger);
    // Kept to be put back if the new order cannot be written, as the moves below change the
    // rotation directly.
    Rotation before = m_rotation;
    // The rotation goes round: the order of the turns is the order kept.
    std::vector<std::int64_t> order = TurnOrder();
    std::erase(order, id);
    // The position counts places in the turns to come, not in the stored rotation. With the turns
    // B, C, A, moving A to 0 leaves B, C and then gives A, B, C. A position below 0 means first,
    // and one past the end means last.
    order.insert(order.begin() + std::clamp(position, 0, int(order.size())), id);
    for (std::size_t i = 0; i < order.size(); ++i)
        m_rotation.Move(order[i], int(i));
    NightResult r = Persist([&] { return WriteOrder().ok(); }, "moving a singer");
    if (!r) {
        m_rotation = std::move(before);
        return r;
    }
    emit Changed();
    return r;
}

NightResult Night::Resolve(const std::string& song, NightEntry& entry) const {
    // Digits alone are taken as a library id. That cannot hide a file, because a path has to be
    // absolute to be accepted below and so begins with a slash.
    if (AllDigits(song)) {
        const std::optional<LibrarySong> s = m_db.SongById(ToInt(song, 0));
        if (!s)
            return NightResult::Fail(NightErrorKind::NoSuchSong,
                                     "no song " + song + " in the library");
        entry.songId = s->id;
        entry.path = s->path;
        entry.title = s->title.empty() ? s->name : s->title;
        entry.artist = s->artist;
        entry.durationMs = s->durationMs;
        return NightResult::Ok();
    }
    // Only a song file that is there: a name from the bus or a drop opens nothing else.
    std::error_code ec;
    const fs::path p(song);
    if (!p.is_absolute() || !fs::is_regular_file(p, ec) ||
        SourceKindOf(song) == SourceKind::Unsupported)
        return NightResult::Fail(NightErrorKind::NoSuchSong, song + ": not a song file");
    // Links and ".." steps are resolved, so that one file gives one path for the library lookup
    // here and the history lookup in Remembered. If that fails, the path is used as given.
    entry.path = fs::canonical(p, ec).string();
    if (ec)
        entry.path = song;
    // Several rows may share a path; the first by member is taken. A song the library lists
    // without a title is shown under its name.
    SqliteStatement q(m_db.Handle(), "SELECT id, title, artist, duration_ms, name FROM songs "
                                     "WHERE path = ?1 ORDER BY member LIMIT 1");
    q.Bind(1, entry.path);
    if (q.Step()) {
        entry.songId = q.Int(0);
        entry.title = q.Text(1).empty() ? q.Text(4) : q.Text(1);
        entry.artist = q.Text(2);
        entry.durationMs = q.Int(3);
    } else {
        // The file is not in the library: it goes by its file name without the extension, and its
        // length stays 0 until OpenFor has opened it.
        entry.title = p.stem().string();
    }
    return NightResult::Ok();
}

std::optional<std::pair<int, int>> Night::Remembered(std::int64_t singer,
                                                     const std::string& path) const {
    // FinishSong writes these rows. The newest counts, and the id decides between two written in
    // the same second.
    SqliteStatement q(m_db.Handle(), "SELECT key, tempo FROM history WHERE singer_id = ?1 AND "
                                     "path = ?2 ORDER BY sung_at DESC, id DESC LIMIT 1");
    q.Bind(1, singer).Bind(2, path);
    if (!q.Step())
        return std::nullopt;
    return std::pair(int(q.Int(0)), int(q.Int(1)));
}

NightResult Night::QueueSong(std::int64_t singerId, const std::string& song, std::optional<int> key,
                             std::optional<int> tempo, std::int64_t* entryId) {
    NightSinger* singer = m_rotation.Find(singerId);
    if (!singer)
        return NightResult::Fail(NightErrorKind::NoSuchSinger);
    NightEntry entry;
    if (NightResult r = Resolve(song, entry); !r)
        return r;
    const auto remembered = Remembered(singerId, entry.path);
    // What the caller asks for goes first, then what this singer last used for this path, then the
    // song's own key and 100 %. Key and tempo are settled separately: a request with a key still
    // gets the remembered tempo.
    entry.key = key.value_or(remembered ? remembered->first : 0);
    entry.tempo = tempo.value_or(remembered ? remembered->second : 100);
    // Checked after the defaults are filled in, so a value out of the history has to be in range
    // as well.
    if (entry.key < -kMaxKey || entry.key > kMaxKey)
        return NightResult::Fail(NightErrorKind::BadSetting, "a key from -12 to +12 semitones");
    if (entry.tempo < kMinTempo || entry.tempo > kMaxTempo)
        return NightResult::Fail(NightErrorKind::BadSetting, "a tempo from 50 to 200 %");
    SqliteStatement q(
        m_db.Handle(),
        "INSERT INTO queue(position, singer_id, song_id, key, added_at, path, title, "
        "artist, duration_ms, tempo) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    q.Bind(1, std::optional<double>(double(singer->queue.size() + 1))).Bind(2, singerId);
    // In memory 0 stands for a song outside the library; the table holds NULL for it. Load turns
    // that back into 0.
    if (entry.songId != 0)
        q.Bind(3, entry.songId);
    else
        q.BindNull(3);
    q.Bind(4, std::int64_t(entry.key)).Bind(5, NowSeconds()).Bind(6, entry.path);
    q.Bind(7, entry.title).Bind(8, entry.artist).Bind(9, entry.durationMs);
    q.Bind(10, std::int64_t(entry.tempo));
    if (!q.Run())
        return NightResult::Fail(NightErrorKind::Database, sqlite3_errmsg(m_db.Handle()));
    // Read straight after the insert, before another one on this connection can replace it. From
    // here on the id is how the entry is found.
    entry.id = sqlite3_last_insert_rowid(m_db.Handle());
    singer->queue.push_back(entry);
    if (entryId)
        *entryId = entry.id;
    emit Changed();
    // A night waiting for songs goes on once one is there.
    if (m_phase == Phase::Idle && m_started)
        BeginTurn();
    return NightResult::Ok();
}

NightResult Night::SetEntry(std::int64_t entryId, int key, int tempo) {
    NightSinger* singer = m_rotation.OwnerOf(entryId);
    if (!singer)
        return NightResult::Fail(NightErrorKind::NoSuchEntry);
    // The change would come too late for the song being sung, whose key and tempo FinishSong is
    // going to record. In the countdown a change is still welcome.
    if (m_phase == Phase::Singing && entryId == m_entry)
        return NightResult::Fail(NightErrorKind::BadSetting, "the song is being sung");
    if (key < -kMaxKey || key > kMaxKey || tempo < kMinTempo || tempo > kMaxTempo)
        return NightResult::Fail(NightErrorKind::BadSetting,
                                 "a key from -12 to +12, a tempo from 50 to 200 %");
    SqliteStatement q(m_db.Handle(), "UPDATE queue SET key = ?1, tempo = ?2 WHERE id = ?3");
    if (!q.Bind(1, std::int64_t(key)).Bind(2, std::int64_t(tempo)).Bind(3, entryId).Run())
        return NightResult::Fail(NightErrorKind::Database, sqlite3_errmsg(m_db.Handle()));
    for (NightEntry& e : singer->queue)
        if (e.id == entryId) {
            e.key = key;
            e.tempo = tempo;
        }
    // The song open for the countdown takes the change before it starts.
    if (entryId == m_entry && m_phase != Phase::Idle) {
        // Singing was refused above, so the player has this song open but has not started it.
        m_songs.SetKey(key);
        ApplyTempo(m_songs, tempo);
    }
    emit Changed();
    return NightResult::Ok();
}

NightResult Night::MoveEntry(std::int64_t entryId, int position) {
    NightSinger* singer = m_rotation.OwnerOf(entryId);
    if (!singer)
        return NightResult::Fail(NightErrorKind::NoSuchEntry);
    std::vector<NightEntry> before = singer->queue;
    auto it = std::find_if(singer->queue.begin(), singer->queue.end(),
                           [&](const NightEntry& e) { return e.id == entryId; });
    NightEntry e = *it;
    singer->queue.erase(it);
    // The entry is already out of the queue, so the size is itself a valid place, the end. In a
    // queue of three, moving the first to 5 leaves two and puts it at 2, the last place.
    const int to = std::clamp(position, 0, int(singer->queue.size()));
    singer->queue.insert(singer->queue.begin() + to, e);
    NightResult r = Persist([&] { return WriteQueue(*singer).ok(); }, "moving a song");
    if (!r) {
        // The database kept the old order, so memory goes back to it too.
        singer->queue = std::move(before);
        return r;
    }
    emit Changed();
    return r;
}

NightResult Night::RemoveEntry(std::int64_t entryId) {
    NightSinger* singer = m_rotation.OwnerOf(entryId);
    if (!singer)
        return NightResult::Fail(NightErrorKind::NoSuchEntry);
    // FinishSong needs the entry to write its history and to take it out of the queue, so it has
    // to stay there while it is sung.
    if (m_phase == Phase::Singing && entryId == m_entry)
        return NightResult::Fail(NightErrorKind::BadSetting,
                                 "the song is being sung: Next ends it");
    SqliteStatement q(m_db.Handle(), "DELETE FROM queue WHERE id = ?1");
    if (!q.Bind(1, entryId).Run())
        return NightResult::Fail(NightErrorKind::Database, sqlite3_errmsg(m_db.Handle()));
    std::erase_if(singer->queue, [&](const NightEntry& e) { return e.id == entryId; });
    emit Changed();
    // The song open for the countdown went: the turn goes to whoever is next now.
    if (entryId == m_entry && (m_phase == Phase::Countdown || m_phase == Phase::Held)) {
        m_tick.stop();
        // Forgotten before the phase changes, so that listeners to PhaseChanged do not find the
        // removed entry still named as the current one.
        m_singer = m_entry = 0;
        SetPhase(Phase::Idle);
        BeginTurn();
    }
    return NightResult::Ok();
}

std::vector<std::int64_t> Night::TurnOrder() const {
    // From the singer singing, or whose song waits in the countdown, else from the
    // place after the singer who sang last, whether or not the singer there has a song
    // (a host who moves a singer to the head sees them there).
    std::int64_t first = m_phase == Phase::Idle ? 0 : m_singer;
    if (first == 0 && m_resumeAt != 0 && m_rotation.Find(m_resumeAt))
        first = m_resumeAt;
    // OrderFrom begins with the singer it is given, so the place after them is order[1]. With A,
    // B, C and A the last to sing, the order becomes B, C, A. A singer alone follows themselves.
    if (first == 0 && m_rotation.Current() != 0) {
        const std::vector<std::int64_t> order = m_rotation.OrderFrom(m_rotation.Current());
        first = order.size() > 1 ? order[1] : order.front();
    }
    return m_rotation.OrderFrom(first);
}

std::vector<std::string> Night::Regulars() const {
    std::vector<std::string> names;
    SqliteStatement q(m_db.Handle(), "SELECT name FROM singers WHERE rotation IS NULL "
                                     "ORDER BY name COLLATE NOCASE");
    while (q.Step())
        names.push_back(q.Text(0));
    return names;
}

// --- the request page ---

NightResult Night::AddRequest(const std::string& singerName, std::int64_t songId, int key,
                              std::int64_t* entry) {
    const std::string name = Trimmed(singerName);
    std::int64_t singer = 0;
    // The same comparison as in AddSinger, so a guest who types their name in another case gets
    // their own queue and not an error. An empty name matches nobody and is refused by AddSinger.
    for (const NightSinger& s : m_rotation.Singers())
        if (Folded(s.name) == Folded(name))
            singer = s.id;
    if (singer == 0)
        if (NightResult r = AddSinger(name, &singer); !r)
            return r;
    return QueueSong(singer, std::to_string(songId), key, std::nullopt, entry);
}

// Walks the rotation from the next singer on and adds up the waits as it goes. waitMs is the time
// until the singer in hand is reached; it starts with what is left of the song or of the
// countdown.
RotationSnapshot Night::Snapshot() const {
    RotationSnapshot snap;
    auto nameOf = [this](std::int64_t id) {
        const NightSinger* s = m_rotation.Find(id);
        return s ? s->name : std::string();
    };
    std::int64_t waitMs = 0;
    if (const NightEntry* e = Sung(); e && m_phase == Phase::Singing) {
        snap.singingNow = nameOf(m_singer);
        snap.songNow = e->title;
        waitMs = std::max<std::int64_t>(0, m_songs.LengthUs() / 1000 - m_songs.PositionUs() / 1000);
    } else if (m_phase == Phase::Countdown || m_phase == Phase::Held) {
        waitMs = std::int64_t(m_remaining) * 1000;
    }
    const std::int64_t next = UpNext();
    snap.nextUp = nameOf(next);
    const std::int64_t turn = std::int64_t(m_countdown) * 1000;
    int place = 1;
    if (next != 0) {
        for (std::int64_t id : m_rotation.OrderFrom(next)) {
            const NightSinger* s = m_rotation.Find(id);
            if (id == SingingNow() && id != next)
                continue;
            RotationPlace p{id, s->name, 0, int(s->queue.size()), -1};
            // Places are numbered among singers with songs; the others keep place 0 and a wait of
            // -1. Say 60 s are left of the song, the countdown is 20 s and the next singer's song
            // lasts 180 s. They wait 60 s, and the one after them 60 + 20 + 180 = 260 s.
            if (!s->queue.empty()) {
                p.place = place++;
                p.waitMs = waitMs;
                // Their song after the countdown; the song sung now stays at the head of
                // its singer's queue until it ends.
                std::size_t head = (id == m_singer && m_phase == Phase::Singing) ? 1 : 0;
                // In a countdown its remaining seconds already opened the sum, so the first place
                // adds its song alone. With 10 s left and a song of 180 s, the second singer waits
                // 190 s.
                if (head < s->queue.size())
                    waitMs += (p.place == 1 && m_phase != Phase::Idle && m_phase != Phase::Singing
                                   ? 0
                                   : turn) +
                              s->queue[head].durationMs;
            }
            snap.places.push_back(p);
        }
    }
    // Catches those the walk did not reach, which happens when nobody is next and it never ran.
    // They are listed without a place; the one singing is named in singingNow instead.
    for (const NightSinger& s : m_rotation.Singers())
        if (std::none_of(snap.places.begin(), snap.places.end(),
                         [&](const RotationPlace& p) { return p.singerId == s.id; }) &&
            s.id != SingingNow())
            snap.places.push_back(RotationPlace{s.id, s.name, 0, int(s.queue.size()), -1});
    return snap;
}

// --- the turns ---

void Night::SetPhase(Phase phase) {
    // A call that changes nothing sends no signal. The new phase is stored before the signal goes
    // out, so listeners that ask for it get the new one.
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit PhaseChanged();
}

void Night::Start() {
    m_started = true;
    // Start on a paused night carries on from where it was.
    if (m_paused) {
        // Pause flips m_paused back to off. For a held countdown it then calls Start again, which
        // gets past this branch and lets the countdown run on.
        Pause();
        return;
    }
    switch (m_phase) {
    case Phase::Idle:
        BeginTurn();
        break;
    case Phase::Held:
        // Set before StartSong, which does nothing outside Countdown. The seconds left from before
        // the hold are kept, and none left means the song starts now.
        SetPhase(Phase::Countdown);
        if (m_remaining <= 0)
            StartSong();
        else
            m_tick.start();
        break;
    case Phase::Countdown:
        // Start during a countdown means to wait no longer: the rest is dropped and the song
        // begins.
        m_tick.stop();
        m_remaining = 0;
        emit CountdownTick(0);
        StartSong();
        break;
    case Phase::Singing:
        break;
    }
}

void Night::BeginTurn() {
    // With nobody to sing the night rests in Idle. m_started stays set, and by that QueueSong
    // knows to begin a turn as soon as a song arrives.
    const std::int64_t next = UpNext();
    if (next == 0) {
        SetPhase(Phase::Idle);
        emit Changed();
        return;
    }
    OpenFor(next);
}

void Night::OpenFor(std::int64_t singerId) {
    // A singer resumed after a restart goes first once; from here on the rotation decides again.
    m_resumeAt = 0;
    // An entry that cannot be opened is reported and left out; the turn goes on with
    // the singer's next song, or the next singer.
    for (;;) {
        NightSinger* singer = m_rotation.Find(singerId);
        if (!singer || singer->queue.empty()) {
            m_singer = m_entry = 0;
            SetPhase(Phase::Idle);
            // Nothing of this singer's is left to open. The turn passes to another singer if the
            // rotation has one, but not back to this one, which would repeat the same search.
            const std::int64_t other = m_rotation.NextUp();
            if (other != 0 && other != singerId)
                OpenFor(other);
            return;
        }
        // A copy, because RemoveEntry takes the original out of the queue when the song does not
        // open.
        const NightEntry e = singer->queue.front();
        if (const Result opened = m_songs.Open(e.path); !opened) {
            emit Problem(
                QString::fromStdString(singer->name + ": " + e.title + ": " + opened.reason));
            (void)RemoveEntry(e.id);
            continue;
        }
        m_songs.SetKey(e.key);
        ApplyTempo(m_songs, e.tempo);
        // A file from outside the library has its length once opened: the waits count it.
        if (e.durationMs == 0 && m_songs.LengthUs() > 0) {
            singer->queue.front().durationMs = m_songs.LengthUs() / 1000;
            SqliteStatement q(m_db.Handle(), "UPDATE queue SET duration_ms = ?1 WHERE id = ?2");
            (void)q.Bind(1, m_songs.LengthUs() / 1000).Bind(2, e.id).Run();
        }
        m_singer = singerId;
        m_entry = e.id;
        // Remembered to recognise this song later: StartSong and OnSongEnded do nothing when the
        // player has moved on to another track.
        m_track = m_songs.Track();
        break;
    }
    emit SongOpened(QString::fromStdString(m_songs.Path()));
    m_remaining = m_countdown;
    // On a paused night the song is opened but its countdown stands still in Held, with all its
    // seconds left, until Pause or Start lets it go.
    SetPhase(m_paused ? Phase::Held : Phase::Countdown);
    emit CountdownTick(m_remaining);
    emit Changed();
    if (m_phase == Phase::Countdown) {
        // A countdown of 0, as set by the host or by PlayNow for one call, starts the song without
        // waiting for a tick.
        if (m_remaining <= 0)
            StartSong();
        else
            m_tick.start();
    }
}

void Night::Tick() {
    // Guards against a tick that arrives after the countdown was held or given up.
    if (m_phase != Phase::Countdown) {
        m_tick.stop();
        return;
    }
    // OpenFor has already announced the full number, so a countdown of 3 shows 3, then 2, 1 and 0
    // on three ticks, and the song starts three seconds after it was opened.
    m_remaining = std::max(0, m_remaining - 1);
    emit CountdownTick(m_remaining);
    if (m_remaining == 0) {
        m_tick.stop();
        StartSong();
    }
}

void Night::StartSong() {
    // The break music is gone before the song is heard.
    if (m_breakOn) {
        // Returns at once and comes back here when the fade is over; by then m_breakOn is false
        // and the second call goes on past this point.
        StopBreak([this] { StartSong(); });
        return;
    }
    // While the break music faded out, the host may have held the countdown or passed the singer
    // over. The song starts only if its countdown still stands and the player still has it open.
    if (m_phase != Phase::Countdown || m_songs.Track() != m_track)
        return;
    const NightEntry* e = Sung();
    if (!e)
        return;
    (void)SetSetting(kSingingKey, std::to_string(m_singer));
    m_rotation.SetCurrent(m_singer);
    // Set before Play, so that the end of even a very short song finds the phase OnSongEnded asks
    // for. The entry stays in the queue and the singing key is already stored, which is what lets
    // Load resume a song that was cut off.
    SetPhase(Phase::Singing);
    m_songs.Play();
    emit SongStarted(m_singer, QString::fromStdString(e->title));
    emit Changed();
}

void Night::OnSongEnded() {
    // Counts only as the end of the song on turn, not of one that was opened or stopped in the
    // meantime.
    if (m_phase != Phase::Singing || m_songs.Track() != m_track)
        return;
    FinishSong();
    // Before BeginTurn, because a countdown of 0 starts the next song from there: StartSong has to
    // see that the break is on to fade it out first.
    StartBreak();
    BeginTurn();
}

void Night::FinishSong() {
    const NightEntry* e = Sung();
    const std::int64_t singer = m_singer;
    if (e) {
        // A copy, since e points into the queue that the entry is erased from below.
        const NightEntry sung = *e;
        NightResult r = Persist(
            [&] {
                SqliteStatement del(m_db.Handle(), "DELETE FROM queue WHERE id = ?1");
                SqliteStatement hist(m_db.Handle(),
                                     "INSERT INTO history(singer_id, song_id, path, key, tempo, "
                                     "sung_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
                SqliteStatement last(
                    m_db.Handle(), "UPDATE songs SET last_key = ?1, last_tempo = ?2 WHERE id = ?3");
                hist.Bind(1, singer);
                if (sung.songId != 0)
                    hist.Bind(2, sung.songId);
                else
                    hist.BindNull(2);
                hist.Bind(3, sung.path).Bind(4, std::int64_t(sung.key));
                hist.Bind(5, std::int64_t(sung.tempo)).Bind(6, NowSeconds());
                // The library remembers the last key and tempo of a song, whoever sang it. For a
                // song from outside, the id is 0, the mark for no library song.
                last.Bind(1, std::int64_t(sung.key))
                    .Bind(2, std::int64_t(sung.tempo))
                    .Bind(3, sung.songId);
                // The deletion, the history row and both settings stand or fall together, so a
                // restart finds the song either still queued or fully recorded.
                return del.Bind(1, sung.id).Run() && hist.Run() && last.Run() &&
                       m_db.SetSetting(kLastKey, std::to_string(singer)).ok() &&
                       m_db.SetSetting(kSingingKey, "").ok();
            },
            "recording the song sung");
        // Reported without stopping the night: the entry still leaves the queue in memory and the
        // turn passes on.
        if (!r)
            emit Problem(QString::fromStdString(r.reason));
        if (NightSinger* s = m_rotation.Find(singer))
            std::erase_if(s->queue, [&](const NightEntry& q) { return q.id == sung.id; });
    }
    m_rotation.SetCurrent(singer);
    m_singer = m_entry = 0;
    SetPhase(Phase::Idle);
    emit Changed();
}

void Night::Next() {
    m_started = true;
    switch (m_phase) {
    case Phase::Idle:
        BeginTurn();
        break;
    case Phase::Singing:
        // Ending a song early counts as having sung it: FinishSong takes it out of the queue and
        // writes it into the history, unlike PlayNow, which leaves the interrupted song queued.
        m_songs.Stop();
        FinishSong();
        StartBreak();
        BeginTurn();
        break;
    case Phase::Countdown:
    case Phase::Held: {
        // Passed over this round: the turn goes to whoever follows them.
        m_tick.stop();
        const std::int64_t skipped = m_singer;
        // Making the skipped singer the current one moves the rotation past them. Their song stays
        // at the head of their queue for the next round, and the stored key keeps the skip over a
        // restart.
        m_rotation.SetCurrent(skipped);
        (void)SetSetting(kLastKey, std::to_string(skipped));
        m_singer = m_entry = 0;
        SetPhase(Phase::Idle);
        const std::int64_t next = m_rotation.NextUp();
        if (next != 0)
            OpenFor(next);
        break;
    }
    }
}

void Night::Hold() {
    // Holds a running countdown and nothing else. m_remaining is left alone, so Start goes on from
    // the same second.
    if (m_phase != Phase::Countdown)
        return;
    m_tick.stop();
    SetPhase(Phase::Held);
}

NightResult Night::PlayNow(std::int64_t entryId) {
    NightSinger* singer = m_rotation.OwnerOf(entryId);
    if (!singer)
        return NightResult::Fail(NightErrorKind::NoSuchEntry);
    if (m_phase == Phase::Singing && entryId == m_entry)
        return NightResult::Ok();
    const std::int64_t singerId = singer->id;
    // At the head of the queue is where OpenFor looks for the song. If the new order cannot be
    // stored, the current turn goes on undisturbed.
    if (NightResult r = MoveEntry(entryId, 0); !r)
        return r;
    m_started = true;
    m_tick.stop();
    if (m_phase == Phase::Singing) {
        // Interrupted, not sung: it stays queued.
        m_songs.Stop();
        (void)SetSetting(kSingingKey, "");
    }
    // The turn that was on is forgotten without FinishSong, so its entry gets no history row and
    // can be sung later.
    m_singer = m_entry = 0;
    SetPhase(Phase::Idle);
    // The countdown is 0 for this one call, so that OpenFor starts the song at once; the stored
    // setting is not touched. Break music is still faded out first, and on a paused night the song
    // waits in Held.
    const int countdown = m_countdown;
    m_countdown = 0;
    OpenFor(singerId);
    m_countdown = countdown;
    return NightResult::Ok();
}

void Night::Pause() {
    // Works as a switch. Depending on the phase it pauses or resumes the song, or holds or
    // releases the countdown, and the break music follows the same switch.
    m_paused = !m_paused;
    if (m_phase == Phase::Singing) {
        if (m_paused ? m_songs.CanPause() : m_songs.CanPlay())
            m_paused ? m_songs.Pause() : m_songs.Play();
    } else if (m_phase == Phase::Countdown && m_paused) {
        Hold();
    } else if (m_phase == Phase::Held && !m_paused) {
        Start();
    }
    if (m_break && m_breakOn)
        m_paused ? m_break->Pause() : m_break->Play();
    // Sent even when the phase is the same as before, since a song paused in the middle stays in
    // Singing and listeners would not learn of the pause otherwise.
    emit PhaseChanged();
}

// --- settings ---

NightResult Night::SetCountdown(int seconds) {
    if (seconds < 0 || seconds > kMaxCountdown)
        return NightResult::Fail(NightErrorKind::BadSetting, "a countdown from 0 to 600 s");
    // Stored first and taken over after that, as in the other setters: a value the database
    // refused does not come into use.
    if (NightResult r = SetSetting(kCountdownKey, std::to_string(seconds)); !r)
        return r;
    m_countdown = seconds;
    emit Changed();
    return NightResult::Ok();
}

NightResult Night::SetBreakMusic(const std::string& folder) {
    std::error_code ec;
    // An empty folder is allowed and means no break music. Any other must be absolute and exist
    // now.
    if (!folder.empty() && (!fs::path(folder).is_absolute() || !fs::is_directory(folder, ec)))
        return NightResult::Fail(NightErrorKind::BadSetting, folder + ": not a folder");
    if (NightResult r = SetSetting(kBreakFolderKey, folder); !r)
        return r;
    m_breakFolder = folder;
    // The old list is dropped, so the next track is looked for in the new folder. A track already
    // playing is not cut off by that; an empty folder, below, fades it out.
    m_breakTracks.clear();
    m_breakNext = 0;
    emit Changed();
    if (m_breakFolder.empty() && m_breakOn)
        StopBreak({});
    return NightResult::Ok();
}

NightResult Night::SetBreakVolume(int percent) {
    if (percent < 0 || percent > 100)
        return NightResult::Fail(NightErrorKind::BadSetting, "a break volume from 0 to 100 %");
    if (NightResult r = SetSetting(kBreakVolumeKey, std::to_string(percent)); !r)
        return r;
    m_breakVolume = percent;
    if (m_breakOn && !m_fadeTimer.isActive() && m_break) {
        // m_gain has to follow the player's volume, because the next track is opened at it and the
        // next fade sets out from it.
        m_gain = BreakGain();
        m_break->SetVolume(m_gain);
    }
    emit Changed();
    return NightResult::Ok();
}

NightResult Night::SetDisplayDelay(int ms) {
    if (ms < 0 || ms > kMaxDisplayDelay)
        return NightResult::Fail(NightErrorKind::BadSetting, "a display delay from 0 to 500 ms");
    if (NightResult r = SetSetting(kDisplayDelayKey, std::to_string(ms)); !r)
        return r;
    m_displayDelay = ms;
    emit Changed();
    return NightResult::Ok();
}

NightResult Night::SetJoinAfterCurrent(bool on) {
    if (NightResult r = SetSetting(kJoinKey, on ? "1" : "0"); !r)
        return r;
    m_joinAfterCurrent = on;
    emit Changed();
    return NightResult::Ok();
}

// --- the break music ---

void Night::StartBreak() {
    if (m_breakFolder.empty() || m_breakOn)
        return;
    // Made when first needed, so a night without break music has no second player. It keeps a
    // history of its own, apart from that of the songs.
    if (!m_break) {
        m_break = std::make_unique<Player>(m_breakHistory);
        m_break->StartEngine();
        connect(m_break.get(), &Player::SongEnded, this, [this] {
            // Asked because a track may also end while the break is being closed down, when no
            // other should follow.
            if (m_breakOn)
                PlayNextBreakTrack();
        });
    }
    m_breakOn = true;
    // The first track opens silent, and the fade below brings it up.
    m_gain = 0;
    PlayNextBreakTrack();
    // PlayNextBreakTrack clears m_breakOn when no track opens; there is then nothing to fade in.
    if (!m_breakOn)
        return;
    Fade(BreakGain(), kFadeInMs, {});
}

void Night::PlayNextBreakTrack() {
    if (m_breakTracks.empty() || m_breakNext >= m_breakTracks.size()) {
        // Each pass through the folder in a new order; it is read again each time, so
        // songs added during the night join in.
        m_breakTracks.clear();
        std::error_code ec;
        // Goes through subfolders as well. An unreadable folder sets ec and ends the walk, and
        // what was found until then is played. Zip archives are left out, although singers may
        // queue them.
        for (fs::recursive_directory_iterator it(m_breakFolder, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->is_regular_file(ec) &&
                SourceKindOf(it->path().string()) != SourceKind::Unsupported &&
                SourceKindOf(it->path().string()) != SourceKind::Zip)
                m_breakTracks.push_back(it->path().string());
        }
        std::shuffle(m_breakTracks.begin(), m_breakTracks.end(), m_shuffle);
        m_breakNext = 0;
    }
    // A file that will not open is passed over; a folder of none ends the break.
    while (m_breakNext < m_breakTracks.size()) {
        const std::string& track = m_breakTracks[m_breakNext++];
        if (m_break->Open(track)) {
            // Heard as it is: no voice removal, at the break volume.
            m_break->SetFilterOn(true);
            m_break->SetCancelOn(false);
            m_break->SetKey(0);
            // The gain reached so far, not the full volume, so a track that begins during a fade
            // fits into it.
            m_break->SetVolume(m_gain);
            m_breakTrack = track;
            if (!m_paused)
                m_break->Play();
            emit Changed();
            return;
        }
    }
    m_breakOn = false;
    m_breakTrack.clear();
}

void Night::StopBreak(std::function<void()> then) {
    // With no break on, the follow-up runs right away, before this returns; otherwise it runs from
    // the fade timer.
    if (!m_breakOn) {
        if (then)
            then();
        return;
    }
    Fade(0.0f, kFadeOutMs, [this, then = std::move(then)] {
        // Cleared before Stop, so that an end reported by the player does not start another track.
        // The follow-up comes last, because StartSong has to find the break over.
        m_breakOn = false;
        m_breakTrack.clear();
        m_break->Stop();
        m_break->Close();
        emit Changed();
        if (then)
            then();
    });
}

void Night::Fade(float to, int ms, std::function<void()> then) {
    // Sets out from the gain of the moment, so a fade-out that interrupts a fade-in makes no jump.
    // A new fade replaces the running one together with its follow-up.
    m_fadeFrom = m_gain;
    m_fadeTo = to;
    m_fadeMs = ms;
    m_fadeDone = std::move(then);
    m_fadeClock.start();
    m_fadeTimer.start();
}

void Night::FadeStep() {
    const qint64 t = m_fadeClock.elapsed();
    // Taken from the clock and not from a count of steps, so late timer events do not stretch the
    // fade. From 0 to 0.8 in 2000 ms, 500 ms give a share of 0.25 and a gain of 0.2. A length of 0
    // goes to the end at once.
    const float share = m_fadeMs > 0 ? std::min(1.0f, float(t) / float(m_fadeMs)) : 1.0f;
    m_gain = m_fadeFrom + (m_fadeTo - m_fadeFrom) * share;
    if (m_break)
        m_break->SetVolume(m_gain);
    if (share >= 1.0f) {
        m_fadeTimer.stop();
        // Moved out and cleared before the call, because the follow-up may begin a fade of its
        // own: clearing afterwards would wipe out the new follow-up. The timer is stopped
        // beforehand for the same reason.
        if (auto done = std::move(m_fadeDone)) {
            m_fadeDone = nullptr;
            done();
        }
    }
}
