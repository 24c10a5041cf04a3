// The player with no window: a whole song through it, heard as the export writes it,
// with its signals in order; and each rule of its transport.
#include "engine/BassHistory.h"
#include "engine/Player.h"
#include "engine/SoundExport.h"
#include "engine/VocalFilter.h"
#include "media/OpenAudioSource.h"
#include "tests/support/PlaybackSupport.h"
#include "tests/support/RecordingMonitor.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

// A failure names the state, not its bytes.
inline void PrintTo(Transport t, std::ostream* os) {
    static const char* const names[] = {"NoFile", "Stopped", "Ended", "Playing", "Paused"};
    *os << names[int(t)];
}

namespace {

// Runs the event loop until done() holds, within a generous bound.
bool SpinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// What the player told, in order; a run of positions counts as one entry.
struct Told {
    std::vector<std::string> events;
    int positions = 0;
    std::int64_t lastPositionUs = -1;

    void Watch(Player& player) {
        QObject::connect(&player, &Player::StateChanged, [this](Transport state) {
            static const char* const names[] = {"nofile", "stopped", "ended", "playing", "paused"};
            events.push_back(names[int(state)]);
        });
        QObject::connect(&player, &Player::PositionChanged,
                         [this](std::int64_t us, std::uint16_t, std::uint16_t) {
                             if (events.empty() || events.back() != "position")
                                 events.push_back("position");
                             ++positions;
                             lastPositionUs = us;
                         });
        QObject::connect(&player, &Player::SongEnded, [this] { events.push_back("ended-song"); });
        QObject::connect(&player, &Player::Failed,
                         [this](const Result&) { events.push_back("failed"); });
    }
};

struct PlayerTest : ::testing::Test {
    // The player's notices come through the event loop of its thread.
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "karaphon-player-tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    TempDir dir;
    BassHistory history;
    std::unique_ptr<ScopedAudio> audio;
    int recordings = 0;
    std::string recording;

    // A device for the next player, recording what it plays.
    void UseVirtualDevice(const std::string& speed) {
        audio.reset();
        recording = dir.Path("played" + std::to_string(++recordings) + ".wav");
        audio = std::make_unique<ScopedAudio>("virtual,speed=" + speed + ",record=" + recording);
    }
    std::string WriteWav(const std::string& name, std::size_t frames) {
        const std::string path = dir.Path(name);
        WriteFile(path, Wav16(TestSignal(frames)));
        return path;
    }
    std::vector<std::int16_t> Recorded() const {
        const ParsedWav wav = ParseWav(ReadFileBytes(recording));
        EXPECT_TRUE(wav.ok);
        return Samples16(wav.data);
    }
    // What the export writes for path with the settings given.
    std::vector<std::int16_t> Exported(const std::string& path, const FilterParams& settings) {
        BassHistory exportHistory;
        std::unique_ptr<AudioSource> source;
        EXPECT_TRUE(OpenAudioSource(path, SourceUse::Export, source));
        RecordingMonitor monitor;
        const std::string out = dir.Path("export.wav");
        EXPECT_TRUE(ExportFile(*source, path, out, settings, exportHistory, monitor));
        const ParsedWav wav = ParseWav(ReadFileBytes(out));
        EXPECT_TRUE(wav.ok);
        return Samples16(wav.data);
    }
};

// A WAV longer than the ring and an MP3: every block heard once, in order, as the
// export writes the same song with the same settings; then the song ends once and
// the player is at its start, ready to play it again.
TEST_F(PlayerTest, AWholeSongPlaysAsTheExportWritesIt) {
    struct Case {
        const char* name;
        bool mp3;
    };
    for (const Case c : {Case{"song.wav", false}, Case{"song.mp3", true}}) {
        SCOPED_TRACE(c.name);
        UseVirtualDevice("0");
        std::string path;
        if (c.mp3) {
            path = dir.Path(c.name);
            WriteFile(path,
                      ReadFileBytes(std::string(KARAPHON_TEST_DATA) + "/mpeg1-44100-128-js.mp3"));
        } else {
            path = WriteWav(c.name, 256 * 90 + 10);
        }
        Player player(history);
        ASSERT_TRUE(player.StartEngine());
        Told told;
        told.Watch(player);
        ASSERT_TRUE(player.Open(path));
        EXPECT_EQ(player.State(), Transport::Stopped);
        EXPECT_EQ(player.Title(), c.name);
        const FilterParams effect = EffectOnParams();
        player.SetFilterOn(true);
        player.SetVolume(effect.volume);
        player.SetBassOn(effect.bassOn);
        player.SetBassWindow(effect.bassWindow);
        const FilterParams settings = player.Settings();
        history.Clear();

        ASSERT_TRUE(player.Play());
        ASSERT_TRUE(SpinUntil([&] { return player.State() == Transport::Ended; }));
        EXPECT_EQ(player.PositionUs(), 0);
        EXPECT_TRUE(player.CanPlay() && player.CanSave() && !player.CanStop());
        player.Close();
        EXPECT_EQ(told.events, (std::vector<std::string>{"stopped", "playing", "position",
                                                         "ended-song", "ended", "nofile"}));
        EXPECT_GT(told.positions, 0);
        const std::vector<std::int16_t> heard = Recorded();
        EXPECT_GT(heard.size(), 20000u);
        EXPECT_EQ(heard, Exported(path, settings));
    }
}

// With repeat on, every end starts the song again until the user stops it.
TEST_F(PlayerTest, ARepeatPlaysTheSongAgainUntilStopped) {
    UseVirtualDevice("0");
    const std::string path = WriteWav("short.wav", 3000);
    Player player(history);
    ASSERT_TRUE(player.StartEngine());
    Told told;
    told.Watch(player);
    ASSERT_TRUE(player.Open(path));
    player.SetRepeat(true);
    ASSERT_TRUE(player.Play());
    // Each end starts the song again from the event loop: two ends, still playing.
    int ends = 0;
    QObject::connect(&player, &Player::SongEnded, [&] { ++ends; });
    ASSERT_TRUE(SpinUntil([&] { return ends >= 2 && player.State() == Transport::Playing; }));
    ASSERT_TRUE(player.Stop());
    EXPECT_EQ(player.State(), Transport::Stopped);
    // Stopped by the user, nothing starts it again.
    QCoreApplication::processEvents();
    EXPECT_EQ(player.State(), Transport::Stopped);
    player.SetRepeat(false);
    ASSERT_TRUE(player.Play());
    ASSERT_TRUE(SpinUntil([&] { return player.State() == Transport::Ended; }));
}

// A song that ends while the user presses stop: the end is reported to the event
// loop after the stop was taken, and the stop stands (no "ended", no repeat).
TEST_F(PlayerTest, AStopTakenBeforeTheEndIsReportedStands) {
    UseVirtualDevice("0");
    const std::string path = WriteWav("short.wav", 3000);
    Player player(history);
    ASSERT_TRUE(player.StartEngine());
    ASSERT_TRUE(player.Open(path));
    player.SetRepeat(true);
    int ends = 0;
    QObject::connect(&player, &Player::SongEnded, [&] { ++ends; });
    auto* wake = player.findChild<QSocketNotifier*>();
    ASSERT_NE(wake, nullptr);
    ASSERT_TRUE(player.Play());
    // The engine runs out of song; nothing is taken from the event loop meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (player.QueueRunning() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(player.QueueRunning());
    ASSERT_EQ(player.State(), Transport::Playing);
    ASSERT_TRUE(player.Stop());
    // The end's report is waiting (or about to be) on the notifier: take it.
    pollfd ready{int(wake->socket()), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 20000), 1);
    ASSERT_TRUE(SpinUntil([&] { return ::poll(&ready, 1, 0) == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(player.State(), Transport::Stopped);
    EXPECT_EQ(ends, 0);
}

// Every transport command from every state: whether it is taken, the state after,
// and the Can...() that tells beforehand (what the window enables its buttons by).
TEST_F(PlayerTest, EachCommandIsTakenOnlyWhereItsQueryAllowsIt) {
    enum class Command { PlayPause, Play, Pause, Stop, Seek, Close };
    struct Case {
        Transport from;
        Command command;
        bool taken;
        Transport after;
    };
    using T = Transport;
    using C = Command;
    const Case cases[] = {
        {T::NoFile, C::PlayPause, false, T::NoFile}, {T::NoFile, C::Play, false, T::NoFile},
        {T::NoFile, C::Pause, false, T::NoFile},     {T::NoFile, C::Stop, false, T::NoFile},
        {T::NoFile, C::Seek, false, T::NoFile},      {T::Stopped, C::PlayPause, true, T::Playing},
        {T::Stopped, C::Play, true, T::Playing},     {T::Stopped, C::Pause, false, T::Stopped},
        {T::Stopped, C::Stop, false, T::Stopped},    {T::Stopped, C::Seek, true, T::Stopped},
        {T::Stopped, C::Close, true, T::NoFile},     {T::Playing, C::PlayPause, true, T::Paused},
        {T::Playing, C::Play, false, T::Playing},    {T::Playing, C::Pause, true, T::Paused},
        {T::Playing, C::Stop, true, T::Stopped},     {T::Playing, C::Seek, true, T::Playing},
        {T::Paused, C::PlayPause, true, T::Playing}, {T::Paused, C::Play, true, T::Playing},
        {T::Paused, C::Pause, false, T::Paused},     {T::Paused, C::Stop, true, T::Stopped},
        {T::Paused, C::Seek, true, T::Paused},       {T::Ended, C::PlayPause, true, T::Playing},
        {T::Ended, C::Pause, false, T::Ended},       {T::Ended, C::Stop, false, T::Ended},
        {T::Ended, C::Seek, true, T::Ended},         {T::Ended, C::Close, true, T::NoFile},
    };
    const std::string shortSong = WriteWav("short.wav", 44100 * 2); // ends at once at speed 0
    const std::string longSong = WriteWav("long.wav", 44100 * 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << int(c.from) << " command " << int(c.command));
        // Played at the speed heard, the long song is still playing when it is asked.
        UseVirtualDevice(c.from == T::Ended ? "0" : "1");
        Player player(history);
        ASSERT_TRUE(player.StartEngine());
        if (c.from != T::NoFile) {
            ASSERT_TRUE(player.Open(c.from == T::Ended ? shortSong : longSong));
        }
        if (c.from == T::Playing || c.from == T::Paused || c.from == T::Ended) {
            ASSERT_TRUE(player.Play());
        }
        if (c.from == T::Paused) {
            ASSERT_TRUE(player.Pause());
        }
        if (c.from == T::Ended) {
            ASSERT_TRUE(SpinUntil([&] { return player.State() == T::Ended; }));
        }
        ASSERT_EQ(player.State(), c.from);

        bool allowed = false;
        bool taken = false;
        switch (c.command) {
        case C::PlayPause:
            allowed = player.CanPlayPause();
            taken = player.PlayPause();
            break;
        case C::Play:
            allowed = player.CanPlay();
            taken = player.Play();
            break;
        case C::Pause:
            allowed = player.CanPause();
            taken = player.Pause();
            break;
        case C::Stop:
            allowed = player.CanStop();
            taken = player.Stop();
            break;
        case C::Seek:
            allowed = player.CanSeek();
            taken = player.SeekTo(1'000'000);
            break;
        case C::Close:
            allowed = player.CanClose();
            taken = allowed;
            if (allowed)
                player.Close();
            break;
        }
        EXPECT_EQ(allowed, c.taken);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(player.State(), c.after);
        if (c.command == C::Seek && c.taken && c.after != T::Playing) {
            // Held or stopped, the clock shows the new place at once.
            EXPECT_EQ(player.PositionUs(), 1'000'000);
        }
        EXPECT_EQ(player.CanOpen(), c.after != T::Playing && c.after != T::Paused);
        EXPECT_EQ(player.CanStop(), c.after == T::Playing || c.after == T::Paused);
    }
}

// A song that cannot be opened leaves the one that plays alone.
TEST_F(PlayerTest, ASongThatFailsToOpenLeavesThePlayingOneAlone) {
    UseVirtualDevice("1");
    const std::string song = WriteWav("long.wav", 44100 * 30);
    const std::string broken = dir.Path("broken.wav");
    WriteFile(broken, Bytes(100, 7));
    Player player(history);
    ASSERT_TRUE(player.StartEngine());
    ASSERT_TRUE(player.Open(song));
    ASSERT_TRUE(player.Play());
    const std::uint64_t track = player.Track();
    for (const std::string& path : {broken, dir.Path("missing.mp3"), dir.Path("song.xyz")}) {
        SCOPED_TRACE(path);
        const Result result = player.Open(path);
        EXPECT_FALSE(result);
        EXPECT_NE(result.kind, ErrorKind::None);
        EXPECT_EQ(player.State(), Transport::Playing);
        EXPECT_EQ(player.Path(), song);
        EXPECT_EQ(player.Track(), track);
        EXPECT_TRUE(player.Engine().IsPlaying());
    }
}

} // namespace

// A song opened with a level gain is heard as its samples scaled by it, ahead of the
// filter; the next song opened without one (the file dialog's way) is heard exactly
// as its file holds it, whatever was opened before.
TEST_F(PlayerTest, ALevelGainScalesOneSongAndTheNextPlaysUntouched) {
    const std::string path = WriteWav("levelled.wav", 256 * 20 + 10);
    const std::vector<std::int16_t> source = Samples16(ParseWav(ReadFileBytes(path)).data);
    // One player for both, so the second open has to undo the first's gain.
    UseVirtualDevice("0");
    Player player(history);
    ASSERT_TRUE(player.StartEngine());
    for (const double gainDb : {-6.0, 0.0}) {
        SCOPED_TRACE(gainDb);
        UseVirtualDevice("0");
        ASSERT_TRUE(player.Open(path, gainDb));
        EXPECT_EQ(player.LevelGainDb(), gainDb);
        ASSERT_TRUE(player.Play());
        ASSERT_TRUE(SpinUntil([&] { return player.State() == Transport::Ended; }));
        player.Close();
        std::vector<std::int16_t> expected = source;
        if (gainDb != 0)
            VocalFilter::ApplyVolumeToSamples(0.5011872f, expected.data(),
                                              unsigned(expected.size()));
        const std::vector<std::int16_t> heard = Recorded();
        ASSERT_EQ(heard.size(), expected.size());
        EXPECT_EQ(heard, expected);
    }
}
