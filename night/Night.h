#pragma once
// A karaoke night: the singers in rotation with their queues, the turns, the
// countdown between songs and the break music. It plays through a Player (the song)
// and one of its own (the break music), and writes every change to the library's
// database as it happens, so that after a crash the next start finds the same
// rotation, with the song that was playing back at the head of its singer's queue.
// No user interface: the host window, the singers' screen and the bus drive it.
#include "engine/BassHistory.h"
#include "night/NightResult.h"
#include "night/Rotation.h"
#include "night/RotationSnapshot.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

class LibraryDatabase;
class Player;

class Night : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        Idle,      // not started, or nobody has a song queued
        Countdown, // the next song is open, the seconds run down
        Held,      // the countdown waits for the host
        Singing,
    };
    static constexpr int kDefaultCountdown = 10;
    static constexpr int kMaxCountdown = 600;
    static constexpr int kDefaultBreakVolume = 60; // percent of the song's level
    static constexpr int kMinTempo = 50;
    static constexpr int kMaxTempo = 200;
    static constexpr int kMaxKey = 12;
    static constexpr int kFadeInMs = 2000;
    static constexpr int kFadeOutMs = 1000;

    Night(LibraryDatabase& db, Player& songs, QObject* parent = nullptr);
    ~Night() override;

    // Reads tonight's rotation and the settings back from the database.
    NightResult Load();

    const Rotation& Singers() const { return m_rotation; }
    Phase CurrentPhase() const { return m_phase; }
    std::int64_t SingingNow() const { return m_phase == Phase::Singing ? m_singer : 0; }
    // The singer whose song is open in the countdown, or who would be next.
    std::int64_t UpNext() const;
    // The singer after UpNext() and the one after that (fewer when nobody else has a song).
    std::vector<std::int64_t> AfterNext(int count) const;
    const NightEntry* Sung() const; // the entry singing or open for the countdown
    int Remaining() const { return m_remaining; }
    bool Paused() const { return m_paused; }
    bool BreakPlaying() const { return m_breakOn; }
    const std::string& BreakTrack() const { return m_breakTrack; }
    // The break music's gain now (it fades), 1 for the song's level.
    float BreakLevel() const { return m_gain; }

    // --- singers and their queues ---
    // A name a regular had comes back with that regular's history.
    NightResult AddSinger(const std::string& name, std::int64_t* id = nullptr);
    NightResult RenameSinger(std::int64_t id, const std::string& name);
    NightResult RemoveSinger(std::int64_t id);
    // position: 0 for the head of TurnOrder() (clamped).
    NightResult MoveSinger(std::int64_t id, int position);
    // song: a library id (digits), or the absolute path of a song file or zip. Without a
    // key or tempo, what this singer last sang it at (else 0 and 100).
    NightResult QueueSong(std::int64_t singer, const std::string& song, std::optional<int> key,
                          std::optional<int> tempo, std::int64_t* entry = nullptr);
    NightResult SetEntry(std::int64_t entry, int key, int tempo);
    NightResult MoveEntry(std::int64_t entry, int position);
    NightResult RemoveEntry(std::int64_t entry);
    // What singer last sang path at: key and tempo.
    std::optional<std::pair<int, int>> Remembered(std::int64_t singer,
                                                  const std::string& path) const;
    // Tonight's singers in the order of their turns: from the one singing, else the
    // one up next. MoveSinger's positions count in this order.
    std::vector<std::int64_t> TurnOrder() const;
    // Singers of other nights not in tonight's rotation, by name.
    std::vector<std::string> Regulars() const;

    // --- the request page ---
    // Queues a library song for the singer of that name (case ignored), who joins the
    // rotation when new.
    NightResult AddRequest(const std::string& singerName, std::int64_t songId, int key,
                           std::int64_t* entry = nullptr);
    RotationSnapshot Snapshot() const;

    // --- the turns ---
    // Begins the night, resumes a held countdown, or cuts a running one short.
    void Start();
    // Singing: ends the song now and moves on. In the countdown: passes over the
    // singer up next (their song stays queued) to the one after.
    void Next();
    // Stops the countdown until Start().
    void Hold();
    // Puts entry on at once, ahead of the rotation; a song singing is stopped and stays
    // at the head of its singer's queue.
    NightResult PlayNow(std::int64_t entry);
    // Pauses or resumes what plays, song or break music, and the countdown.
    void Pause();

    // --- settings, kept in the database ---
    int Countdown() const { return m_countdown; }
    NightResult SetCountdown(int seconds);
    const std::string& BreakMusic() const { return m_breakFolder; }
    NightResult SetBreakMusic(const std::string& folder); // "" for none
    int BreakVolume() const { return m_breakVolume; }
    NightResult SetBreakVolume(int percent);
    // What the television in front of the singers shows late, 0 to 500 ms: the words
    // and graphics are drawn that much ahead.
    static constexpr int kMaxDisplayDelay = 500;
    int DisplayDelay() const { return m_displayDelay; }
    NightResult SetDisplayDelay(int ms);
    bool JoinAfterCurrent() const { return m_joinAfterCurrent; }
    NightResult SetJoinAfterCurrent(bool on);

    // The key and tempo a song is opened with; the tempo is applied once the player
    // has it (see Apply in Night.cpp).
    static bool TempoApplies();

signals:
    // The rotation, a queue or a setting changed.
    void Changed();
    void PhaseChanged();
    void CountdownTick(int remaining);
    // A song of the night was opened in the song player (the window loads its words).
    void SongOpened(const QString& path);
    void SongStarted(std::int64_t singer, const QString& title);
    // An entry could not be played, or the database refused a change.
    void Problem(const QString& message);

private:
    NightResult Persist(const std::function<bool()>& write, const char* what);
    NightResult WriteOrder();
    NightResult WriteQueue(const NightSinger& singer);
    NightResult SetSetting(const char* key, const std::string& value);
    NightResult Resolve(const std::string& song, NightEntry& entry) const;
    void SetPhase(Phase phase);
    // Opens the next singer's song and starts the countdown (or the song, at 0).
    void BeginTurn();
    void OpenFor(std::int64_t singer);
    void Tick();
    void StartSong();
    void OnSongEnded();
    // The song sung leaves the queue for the history, with its key remembered.
    void FinishSong();
    void StartBreak();
    void StopBreak(std::function<void()> then);
    void PlayNextBreakTrack();
    void Fade(float to, int ms, std::function<void()> then);
    void FadeStep();
    float BreakGain() const { return float(m_breakVolume) / 100.0f; }

    LibraryDatabase& m_db;
    Player& m_songs;
    Rotation m_rotation;
    Phase m_phase = Phase::Idle;
    std::int64_t m_singer = 0;   // whose song is open (countdown) or singing
    std::int64_t m_entry = 0;    // that song's entry
    std::uint64_t m_track = 0;   // the player's number for it
    std::int64_t m_resumeAt = 0; // after a crash: the singer who was singing goes first
    int m_remaining = 0;
    bool m_paused = false;
    bool m_started = false; // Start has been given: songs queued later start the next turn
    int m_countdown = kDefaultCountdown;
    int m_breakVolume = kDefaultBreakVolume;
    bool m_joinAfterCurrent = false;
    int m_displayDelay = 0;
    std::string m_breakFolder;
    QTimer m_tick;

    // The break music: a player of its own, never heard over a song.
    BassHistory m_breakHistory;
    std::unique_ptr<Player> m_break;
    bool m_breakOn = false;
    std::vector<std::string> m_breakTracks;
    std::size_t m_breakNext = 0;
    std::string m_breakTrack;
    std::mt19937 m_shuffle{std::random_device{}()};
    QTimer m_fadeTimer;
    QElapsedTimer m_fadeClock;
    float m_gain = 0, m_fadeFrom = 0, m_fadeTo = 0;
    int m_fadeMs = 0;
    std::function<void()> m_fadeDone;
};
