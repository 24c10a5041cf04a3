// The karaoke night: the rotation's rules, what the night keeps in the database (also
// across a kill -9), and a whole night heard through the virtual device, in order with
// the break music between the songs.
#include "engine/BassHistory.h"
#include "engine/Player.h"
#include "library/LibraryDatabase.h"
#include "library/SqliteStatement.h"
#include "night/Night.h"
#include "night/Rotation.h"
#include "tests/night/NightFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Checks the singers' turns, what a night keeps in its database, and what it sounds like. The turn
// rules run as a table on a bare Rotation with made-up ids, with no database or player. The tests
// after it share a fixture that gives each one a folder, an open library, a bass history and a
// player, and the test body builds its own Night on them, sometimes a second one to read back what
// the first one saved. The kill test starts this same program again as a child, which main sends
// to RunChild before GoogleTest sees the arguments. KARAPHON_AUDIO is shared by the whole process,
// so a test that changes it puts the usual value back.
extern char** environ;

namespace {

// --- the rules, as a table ---

NightEntry Entry(std::int64_t id) {
    // Only the id is set: the turn rules look at whether a queue holds something, not at which
    // song it is.
    NightEntry e;
    e.id = id;
    return e;
}

// Singers A, B, C... with songs[i] songs queued; current is an index (-1: none).
Rotation Make(const std::vector<int>& songs, int current) {
    // Ids follow from the index: singer i gets id i + 1, and song k of that singer gets 100 * (i +
    // 1) + k. So {1, 2} gives A (id 1) with song 100, and B (id 2) with songs 200 and 201. The
    // cases below name singers by these ids, as in Move(3, 0) for C.
    Rotation r;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        NightSinger s{std::int64_t(i + 1), std::string(1, char('A' + i)), {}};
        for (int k = 0; k < songs[i]; ++k)
            s.queue.push_back(Entry(100 * std::int64_t(i + 1) + k));
        r.Add(std::move(s), false);
    }
    // Turns the index into an id: 0 becomes 1, and -1 becomes 0, which stands for nobody having
    // sung. That is why the ids start at 1.
    r.SetCurrent(current >= 0 ? std::int64_t(current + 1) : 0);
    return r;
}

// Spells a list of ids as one string, so an order can be compared with a literal such as "BCA".
// Each id must be in the rotation, because the result of Find is used without a check.
std::string Names(const Rotation& r, const std::vector<std::int64_t>& ids) {
    std::string s;
    for (std::int64_t id : ids)
        s += r.Find(id)->name;
    return s;
}

// One rule with its starting state, an optional change and the two orders expected afterwards.
// Order and upcoming are separate because a change of place and a change of turn are different
// things: with A current, "ABC" is kept while "BCA" comes up.
struct RuleCase {
    const char* rule;
    std::vector<int> songs;
    int current;
    std::function<void(Rotation&)> act; // may be empty
    const char* order;                  // the singers as kept, after act
    const char* upcoming;               // who comes up, in turn
};

// Each case starts from a fresh rotation, so no case depends on another. Where a singer is added,
// id 9 keeps clear of the small ids Make gives out. A singer is listed once in upcoming however
// many songs wait: {2, 0, 0} gives "A", not "AA".
TEST(Rotation, RulesOfTheTurns) {
    const RuleCase cases[] = {
        {"before the first song the first singer with one is up", {1, 1, 1}, -1, {}, "ABC", "ABC"},
        {"the turn passes to the one after the singer who sang", {1, 1, 1}, 0, {}, "ABC", "BCA"},
        {"after the last singer the first again", {1, 1, 1}, 2, {}, "ABC", "ABC"},
        {"a singer with nothing queued is passed over", {1, 0, 1}, 0, {}, "ABC", "CA"},
        {"the singer who sang sings again only when nobody else can", {2, 0, 0}, 0, {}, "ABC", "A"},
        {"nobody has a song", {0, 0}, 0, {}, "AB", ""},
        {"a new singer joins at the end",
         {1, 1},
         0,
         [](Rotation& r) {
             r.Add(NightSinger{9, "D", {Entry(900)}}, false);
         },
         "ABD",
         "BDA"},
        {"or, as a setting, right after the one singing",
         {1, 1},
         0,
         [](Rotation& r) {
             r.Add(NightSinger{9, "D", {Entry(900)}}, true);
         },
         "ADB",
         "DBA"},
        {"joining after the singer when nobody has sung yet is joining at the end",
         {1},
         -1,
         [](Rotation& r) {
             r.Add(NightSinger{9, "D", {Entry(900)}}, true);
         },
         "AD",
         "AD"},
        {"a singer moved to the head",
         {1, 1, 1},
         -1,
         [](Rotation& r) { r.Move(3, 0); },
         "CAB",
         "CAB"},
        {"a move past the end is clamped",
         {1, 1, 1},
         0,
         [](Rotation& r) { r.Move(1, 99); },
         "BCA",
         "BCA"},
        {"the current singer removed: whoever followed is up",
         {1, 1, 1},
         1,
         [](Rotation& r) { r.Remove(2); },
         "AC",
         "CA"},
        {"the only singer removed", {1}, 0, [](Rotation& r) { r.Remove(1); }, "", ""},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.rule);
        Rotation r = Make(c.songs, c.current);
        // Calling an empty std::function throws, so the cases without a change have to be passed
        // over here.
        if (c.act)
            c.act(r);
        std::vector<std::int64_t> kept;
        for (const NightSinger& s : r.Singers())
            kept.push_back(s.id);
        EXPECT_EQ(Names(r, kept), c.order);
        EXPECT_EQ(Names(r, r.Upcoming()), c.upcoming);
        // NextUp has to agree with the head of Upcoming in each case, and gives 0 when nobody has
        // a song.
        EXPECT_EQ(r.NextUp(), r.Upcoming().empty() ? 0 : r.Upcoming().front());
    }
}

// --- the night on its database ---

struct NightTest : ::testing::Test {
    // Runs once, before the first fixture object exists, so the variable is already set when the
    // fixture's player is constructed.
    static void SetUpTestSuite() {
        setenv("KARAPHON_AUDIO", "virtual,speed=0", 1);
        EnsureCoreApplication();
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a database
    // that did not open.
    void SetUp() override { ASSERT_TRUE(db.Open(dir.File("library.sqlite"))); }

    // A library song with a known length.
    std::int64_t AddToLibrary(const std::string& name, double hz, std::int64_t durationMs) {
        // The file is a half-second tone whatever durationMs says. The length goes only into the
        // library row, so a test can reckon with a song of three minutes without making one.
        LibrarySong s;
        s.path = dir.Tone(name + ".wav", hz, 0.5);
        s.name = name;
        s.title = name;
        s.artist = "Tones";
        s.durationMs = durationMs;
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand
        // in a function that returns the id. The id is read from s after the upsert.
        EXPECT_TRUE(db.UpsertSong(s));
        return s.id;
    }

    // The order matters: members are destroyed in reverse, so the player goes before the history
    // it was built on, and the database before the folder that holds its file.
    NightFolder dir;
    LibraryDatabase db;
    BassHistory history;
    Player player{history};
};

TEST_F(NightTest, RefusesWhatCannotBeSungAndTellsWhy) {
    Night night(db, player);
    std::int64_t ann = 0;
    ASSERT_TRUE(night.AddSinger("Ann", &ann));
    // A song that can be sung, so the key, tempo and singer cases below are refused for that one
    // reason and not for the file.
    const std::string wav = dir.Tone("song.wav", 440, 0.2);
    WriteFile(dir.File("notes.txt"), Bytes{'x'});
    // The calls run from top to bottom while the array is being built, all of them before the
    // first result is compared. They share one night, in which Ann is the only singer, so ann + 7
    // belongs to nobody.
    const struct {
        const char* what;
        NightResult result;
        NightErrorKind kind;
    } cases[] = {
        {"an empty name", night.AddSinger("  "), NightErrorKind::BadName},
        {"the same name again, in other case", night.AddSinger("ann"), NightErrorKind::BadName},
        {"a relative path", night.QueueSong(ann, "song.wav", 0, 100), NightErrorKind::NoSuchSong},
        {"a file that is no song", night.QueueSong(ann, dir.File("notes.txt"), 0, 100),
         NightErrorKind::NoSuchSong},
        {"a file not there", night.QueueSong(ann, dir.File("gone.wav"), 0, 100),
         NightErrorKind::NoSuchSong},
        {"a library id not there", night.QueueSong(ann, "999", 0, 100), NightErrorKind::NoSuchSong},
        {"a key out of range", night.QueueSong(ann, wav, 13, 100), NightErrorKind::BadSetting},
        {"a tempo out of range", night.QueueSong(ann, wav, 0, 20), NightErrorKind::BadSetting},
        {"a singer not there", night.QueueSong(ann + 7, wav, 0, 100), NightErrorKind::NoSuchSinger},
        {"a countdown too long", night.SetCountdown(601), NightErrorKind::BadSetting},
        {"break music that is no folder", night.SetBreakMusic(wav), NightErrorKind::BadSetting},
        {"a display delay past 500 ms", night.SetDisplayDelay(501), NightErrorKind::BadSetting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result.kind, c.kind);
    }
    // A refused song must leave nothing behind in the queue.
    EXPECT_TRUE(night.Singers().Find(ann)->queue.empty());
}

TEST_F(NightTest, RequestsJoinTheRotationAndTheWaitAddsUp) {
    Night night(db, player);
    // The countdown is given in seconds but the waits in the snapshot are in milliseconds, so
    // these 10 count as 10000 below.
    ASSERT_TRUE(night.SetCountdown(10));
    const std::int64_t a = AddToLibrary("a", 440, 180000);
    const std::int64_t b = AddToLibrary("b", 550, 240000);
    ASSERT_TRUE(night.AddRequest("Ann", a, 0));
    ASSERT_TRUE(night.AddRequest("bob", b, -1));
    ASSERT_TRUE(night.AddRequest(" ANN ", b, 2)); // the same singer, whatever the case
    ASSERT_TRUE(night.AddSinger("Cid"));          // nothing queued
    EXPECT_EQ(night.AddRequest("Dee", 4242, 0).kind, NightErrorKind::NoSuchSong);

    const RotationSnapshot snap = night.Snapshot();
    EXPECT_EQ(snap.singingNow, "");
    EXPECT_EQ(snap.nextUp, "Ann");
    // Fatal, because the checks that follow index into places.
    ASSERT_GE(snap.places.size(), 3u);
    EXPECT_EQ(snap.places[0].name, "Ann");
    EXPECT_EQ(snap.places[0].place, 1);
    EXPECT_EQ(snap.places[0].songs, 2);
    EXPECT_EQ(snap.places[0].waitMs, 0);
    EXPECT_EQ(snap.places[1].name, "bob");
    EXPECT_EQ(snap.places[1].place, 2);
    // Ann's first song and a countdown before it.
    EXPECT_EQ(snap.places[1].waitMs, 10000 + 180000);
    const auto cid = std::find_if(snap.places.begin(), snap.places.end(),
                                  [](const RotationPlace& p) { return p.name == "Cid"; });
    // Checked before the iterator is used. Cid has no song and so no time to wait for: that is
    // told as -1, which keeps it apart from Ann's 0, meaning no wait at all.
    ASSERT_NE(cid, snap.places.end());
    EXPECT_EQ(cid->waitMs, -1);
    // The new singer "Dee" of the refused request did join: a request names a singer.
    EXPECT_EQ(night.Singers().Singers().size(), 4u);
}

TEST_F(NightTest, KeysAreRememberedPerSingerAndShownInTheLibrary) {
    const std::int64_t id = AddToLibrary("song", 440, 500);
    const std::string song = dir.File("song.wav");
    std::int64_t ann = 0, bob = 0;
    {
        // The first night lives only in this block. The one built after it has to get everything
        // from the database.
        Night night(db, player);
        ASSERT_TRUE(night.SetCountdown(0));
        ASSERT_TRUE(night.AddSinger("Ann", &ann));
        ASSERT_TRUE(night.AddSinger("Bob", &bob));
        ASSERT_TRUE(night.QueueSong(ann, song, -3, 90));
        int started = 0;
        QObject::connect(&night, &Night::SongStarted, [&] { ++started; });
        night.Start();
        // The count shows that a song did start, so Idle here means it is over and not that it has
        // yet to begin.
        ASSERT_TRUE(
            SpinUntil([&] { return night.CurrentPhase() == Night::Phase::Idle && started == 1; }));
        // Ann leaves; a regular, she comes back another night.
        ASSERT_TRUE(night.RemoveSinger(ann));
    }
    Night night(db, player);
    ASSERT_TRUE(night.Load());
    // Bob is still in the rotation, so only Ann, who sang and was removed, is listed.
    EXPECT_EQ(night.Regulars(), std::vector<std::string>{"Ann"});
    std::int64_t again = 0;
    ASSERT_TRUE(night.AddSinger("ann", &again));
    EXPECT_EQ(again, ann);
    // No key or tempo is given, which asks for what the singer last used with this song: -3 and 90
    // for Ann, from the first night.
    ASSERT_TRUE(night.QueueSong(again, song, std::nullopt, std::nullopt));
    ASSERT_TRUE(night.QueueSong(bob, song, std::nullopt, std::nullopt));
    EXPECT_EQ(night.Singers().Find(again)->queue.front().key, -3);
    EXPECT_EQ(night.Singers().Find(again)->queue.front().tempo, 90);
    // Bob never sang it: the song as it is.
    EXPECT_EQ(night.Singers().Find(bob)->queue.front().key, 0);
    EXPECT_EQ(night.Singers().Find(bob)->queue.front().tempo, 100);
    // The library's last key for the song.
    SqliteStatement q(db.Handle(), "SELECT last_key, last_tempo FROM songs WHERE id = ?1");
    // Bob's entry was queued at 0 and 100 after Ann had sung, yet the row still holds her values:
    // queueing a song does not change them, singing it does.
    ASSERT_TRUE(q.Bind(1, id).Step());
    EXPECT_EQ(q.Int(0), -3);
    EXPECT_EQ(q.Int(1), 90);
}

// --- a kill -9 in the middle of a song ---

// The child: builds a rotation, starts the night and says so once the song sings; then
// waits to be killed.
int RunChild(const std::string& dbPath, const std::string& folder) {
    // Runs in a process of its own, without the fixture, so it builds the application, database
    // and player itself. The sound setting is the one inherited from the parent when it was
    // spawned.
    EnsureCoreApplication();
    LibraryDatabase db;
    if (!db.Open(dbPath))
        return 2;
    BassHistory history;
    Player player(history);
    Night night(db, player);
    std::int64_t ann = 0, bob = 0, cid = 0;
    night.AddSinger("Ann", &ann);
    night.AddSinger("Bob", &bob);
    night.AddSinger("Cid", &cid);
    // The kept order becomes Cid, Ann, Bob. Cid has nothing queued and is passed over, so Ann
    // still sings first.
    night.MoveSinger(cid, 0);
    night.QueueSong(ann, folder + "/long.wav", -2, 100);
    night.QueueSong(ann, folder + "/b.wav", 0, 100);
    night.QueueSong(bob, folder + "/c.wav", 1, 90);
    night.SetCountdown(0);
    QObject::connect(&night, &Night::SongStarted, [] {
        std::printf("singing\n");
        // Standard output is a pipe here and therefore fully buffered. Without the flush the word
        // would stay in the child and the parent would go on waiting.
        std::fflush(stdout);
    });
    night.Start();
    return QCoreApplication::exec();
}

TEST_F(NightTest, AfterKillNineTheRotationIsBackWithTheSongAtTheHead) {
    dir.Tone("long.wav", 440, 120); // sings far longer than the test waits
    dir.Tone("b.wav", 550, 1);
    dir.Tone("c.wav", 660, 1);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and the read end is of no use
    // to it.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // This path names the running program itself on Linux. The strings are kept in variables
    // because posix_spawn wants an argument list of writable char pointers, ended by a null one.
    std::string self = "/proc/self/exe", flag = "--night-child",
                dbPath = dir.File("library.sqlite"), folder = dir.Path();
    char* argv[] = {self.data(), flag.data(), dbPath.data(), folder.data(), nullptr};
    setenv("KARAPHON_AUDIO", "virtual", 1); // heard at its pace: the song is singing when killed
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ), 0);
    // The child got its copy of the environment at the spawn, so changing the variable back
    // affects only this process.
    setenv("KARAPHON_AUDIO", "virtual,speed=0", 1);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end, or read would never report the end of the pipe if
    // the child died early, and the loop below would hang.
    close(out[1]);
    std::string said;
    char buffer[64];
    ssize_t n = 0;
    // The word may arrive in pieces, so it is looked for in everything read so far. The end of the
    // pipe or an error also ends the loop.
    while (said.find("singing") == std::string::npos &&
           (n = read(out[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, std::size_t(n));
    close(out[0]);
    // This succeeds even for a child that has already exited, as long as it has not been waited
    // for. The checks after waitpid tell the two cases apart.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_NE(said.find("singing"), std::string::npos) << "the child ended first";
    ASSERT_TRUE(WIFSIGNALED(status));

    // A new connection and a new Night, so what is checked below comes from the file and not from
    // the memory of the killed process.
    LibraryDatabase again;
    ASSERT_TRUE(again.Open(dbPath));
    Night night(again, player);
    ASSERT_TRUE(night.Load());
    auto name = [&](std::int64_t id) { return night.Singers().Find(id)->name; };
    std::vector<std::string> order;
    for (std::int64_t id : night.TurnOrder())
        order.push_back(name(id));
    // Ann was singing: she is up again, her song at the head of her queue with its key.
    EXPECT_EQ(order, (std::vector<std::string>{"Ann", "Bob", "Cid"}));
    EXPECT_EQ(name(night.UpNext()), "Ann");
    const std::vector<NightEntry>& annQueue = night.Singers().Find(night.UpNext())->queue;
    // Both songs are still there: one that has started but not finished has not left the queue.
    ASSERT_EQ(annQueue.size(), 2u);
    EXPECT_EQ(annQueue[0].path, dir.File("long.wav"));
    EXPECT_EQ(annQueue[0].key, -2);
    const NightSinger& bob = *night.Singers().Find(night.TurnOrder()[1]);
    ASSERT_EQ(bob.queue.size(), 1u);
    EXPECT_EQ(bob.queue[0].tempo, 90);
    EXPECT_EQ(night.Countdown(), 0);
}

// --- a whole night, heard ---

// The recording as a run of the tones heard in it, each named by the nearest of
// names' frequencies; quiet stretches and runs shorter than 150 ms are left out.
std::vector<std::string> TonesHeard(const std::string& wav,
                                    const std::vector<std::pair<double, std::string>>& names) {
    // Goes through the left channel in windows, names each by its strongest frequency and joins
    // equal neighbours into runs. The recording must be 16-bit stereo at 44100 Hz, as the numbers
    // here take it to be.
    const ParsedWav parsed = ParseWav(ReadFileBytes(wav));
    const std::vector<float> left = Channel(Samples16(parsed.data), 2, 0);
    const std::size_t window = 2048; // 46 ms at 44.1 kHz
    std::vector<std::string> heard;
    std::string run;
    int runLength = 0;
    auto close = [&] {
        // Three windows make about 139 ms. A tone equal to the last one listed is not added again,
        // so a short gap or blip inside a song does not split it in two.
        if (!run.empty() && runLength >= 3 && (heard.empty() || heard.back() != run))
            heard.push_back(run);
    };
    for (std::size_t at = 0; at + window <= left.size(); at += window) {
        double energy = 0;
        for (std::size_t i = at; i < at + window; ++i)
            energy += double(left[i]) * left[i];
        std::string name;
        // A window below this level keeps an empty name, which ends the run before it and is never
        // listed itself.
        if (std::sqrt(energy / window) > 0.01) {
            const double hz = PeakHz(SpectrumOf(left, at, window, 44100));
            double best = 1e9;
            // Nearness is measured in octaves, as pitch is heard, and not in Hz. A peak at 495 is
            // 0.170 from 440 and 0.152 from 550, so it is named after 550.
            for (const auto& [f, n] : names)
                if (std::abs(std::log2(hz / f)) < best) {
                    best = std::abs(std::log2(hz / f));
                    name = n;
                }
        }
        if (name != run) {
            // Must come before run and runLength are changed, since it lists the run that has just
            // ended.
            close();
            run = name;
            runLength = 0;
        }
        ++runLength;
    }
    // The last run has no change of tone after it, so it is listed here.
    close();
    return heard;
}

TEST_F(NightTest, ANightComesOutInOrderWithTheBreakMusicBetween) {
    const std::string recording = dir.File("night.wav");
    // The fixture's player was built before this change, so the night below gets a player of its
    // own, made after it.
    setenv("KARAPHON_AUDIO", ("virtual,record=" + recording).c_str(), 1);
    const std::string breaks = dir.Path() + "/breaks";
    std::filesystem::create_directory(breaks);
    NightFolder songs;
    {
        // The block ends the night and its player before the recording is read.
        BassHistory h;
        Player songPlayer(h);
        ASSERT_TRUE(songPlayer.StartEngine());
        Night night(db, songPlayer);
        WriteFile(breaks + "/break.wav", Wav16(Tone(300, 30, 44100, 2, 0.4), 2, 44100));
        ASSERT_TRUE(night.SetBreakMusic(breaks));
        ASSERT_TRUE(night.SetBreakVolume(100));
        ASSERT_TRUE(night.SetCountdown(1));
        std::int64_t ann = 0, bob = 0;
        ASSERT_TRUE(night.AddSinger("Ann", &ann));
        ASSERT_TRUE(night.AddSinger("Bob", &bob));
        ASSERT_TRUE(night.QueueSong(ann, songs.Tone("one.wav", 440, 1.5), 0, 100));
        // Ann's second song two semitones up: 660 Hz heard at 741.
        ASSERT_TRUE(night.QueueSong(ann, songs.Tone("three.wav", 660, 1.5), 2, 100));
        // Bob's song is queued last but sung second: the turn passes to him after Ann's first
        // song, and only then comes back to her.
        ASSERT_TRUE(night.QueueSong(bob, songs.Tone("two.wav", 550, 1.5), 0, 100));
        std::vector<std::string> started;
        QObject::connect(
            &night, &Night::SongStarted, [&](std::int64_t singer, const QString& title) {
                started.push_back(night.Singers().Find(singer)->name + ":" + title.toStdString());
                // The break music is gone before a song is heard.
                EXPECT_FALSE(night.BreakPlaying());
            });
        night.Start();
        // After the last song the night waits with the break music on, faded in.
        ASSERT_TRUE(SpinUntil([&] {
            return started.size() == 3 && night.CurrentPhase() == Night::Phase::Idle &&
                   night.BreakPlaying() && night.BreakLevel() == 1.0f;
        }));
        EXPECT_EQ(started, (std::vector<std::string>{"Ann:one", "Bob:two", "Ann:three"}));
        EXPECT_TRUE(night.Singers().Find(ann)->queue.empty());
        songPlayer.Shutdown();
    }
    // Keeps the tests that follow from recording over this file.
    setenv("KARAPHON_AUDIO", "virtual,speed=0", 1);
    const std::vector<std::string> heard =
        TonesHeard(recording, {{300, "break"}, {440, "one"}, {550, "two"}, {741, "three"}});
    EXPECT_EQ(heard, (std::vector<std::string>{"one", "break", "two", "break", "three", "break"}))
        << ::testing::PrintToString(heard);
}

} // namespace

// The child is recognised by its flag and by exactly three arguments: the flag, the database and
// the folder. It returns without running any test, so it cannot start a child of its own.
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--night-child")
        return RunChild(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
