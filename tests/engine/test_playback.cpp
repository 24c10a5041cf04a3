// The engine playing through the virtual device: the block ring, the end of the
// source, the transport and the messages to the window.
#include "app/core/PlayerMessages.h"
#include "app/core/ShowResult.h"
#include "app/core/WindowNotifications.h"
#include "engine/BassHistory.h"
#include "engine/PlayFileThread.h"
#include "engine/SoundExport.h"
#include "media/Mp3Source.h"
#include "media/WavSource.h"
#include "platform/qt/ResourceModule.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/PlaybackSupport.h"
#include "tests/support/RecordingMonitor.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct Playback : EngineFixture {
    ResourceModule* module = ResourceModule::Load();

    void SetUp() override {
        ASSERT_NE(module, nullptr);
        EngineFixture::SetUp();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        ResourceModule::Free(module);
    }
    std::string WriteWav(const Bytes& file) {
        const std::string path = dir.Path("song.wav");
        WriteFile(path, file);
        return path;
    }
    void PlayToEnd() {
        const std::size_t ends = Count(UM_PLAY_END);
        engine->Play();
        ASSERT_TRUE(WaitFor([&] { return Count(UM_PLAY_END) > ends; }));
        ASSERT_TRUE(WaitFor([&] { return engine->BlocksReturned() == engine->BlocksWritten(); }));
    }
};

// Lengths around the queue and the block: shorter than the queue with a partial
// block, an exact multiple of the read size (the end mark on an empty block), and
// longer than the whole ring.
TEST_F(Playback, WholeFilePlaysFilteredOnceAndEndsOnce) {
    struct Case {
        std::size_t frames;
        std::size_t fullBlocks; // each reported with UM_POSITION
    };
    for (const Case c : {Case{300, 1}, Case{256 * 3, 3}, Case{256 * 90 + 10, 90}}) {
        SCOPED_TRACE(c.frames);
        ui.Clear();
        UseDevice("virtual,speed=0,record=" + NewRecording());
        const auto samples = TestSignal(c.frames);
        ASSERT_TRUE(engine->OpenWav(WriteWav(Wav16(samples))));
        SwitchEffectOn(*engine);
        history.Clear();
        PlayToEnd();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Count(UM_PLAY_END), 1u);
        EXPECT_EQ(Count(UM_POSITION), c.fullBlocks);
        EXPECT_FALSE(engine->IsPlaying());
        // The end is the start again for every reader (the next play rewinds).
        EXPECT_EQ(engine->GetPosition(), 0);
        EXPECT_EQ(engine->GetHeardFrame(), 0);
        EXPECT_EQ(Recorded(), FilteredWhole(samples, EffectOnParams()));
    }
}

// The device reports a period's blocks together; each position says when its block
// was heard, later by that period, so that the window can show them as far apart as
// they sounded.
TEST_F(Playback, PositionsCarryWhenTheirBlocksWereHeard) {
    UseDevice("virtual,speed=4,record=" + NewRecording());
    ASSERT_TRUE(engine->OpenWav(WriteWav(Wav16(TestSignal(256 * 40)))));
    const std::int64_t start = PlayedFrames::NowNs();
    PlayToEnd();
    const auto posts = ui.PostsOf(UM_POSITION);
    ASSERT_EQ(posts.size(), 40u);
    const double block = 256 / 44100.0 / 4 * 1e9;
    const double period = 1024 / 44100.0 / 4 * 1e9;
    EXPECT_GE(double(posts[0].dueNs - start), block + period - 1e3);
    for (std::size_t k = 1; k < posts.size(); ++k)
        EXPECT_GE(double(posts[k].dueNs - posts[k - 1].dueNs), block - 1e3) << "block " << k;
    // Heard by now, so shown no later than a period from now.
    EXPECT_LE(double(posts.back().dueNs - PlayedFrames::NowNs()), period);
}

// A hard-left tone over a centred one: the two methods give clearly different output
// (the spectral one silences the right channel, the classic one does not).
std::vector<std::int16_t> SideAndCentre(std::size_t frames) {
    std::vector<std::int16_t> s(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / 44100;
        const double side = 7000 * std::sin(2 * M_PI * 330 * t);
        const double mid = 7000 * std::sin(2 * M_PI * 440 * t);
        s[2 * i] = std::int16_t(std::lround(side + mid));
        s[2 * i + 1] = std::int16_t(std::lround(mid));
    }
    return s;
}

// Played with the spectral method from the start, the recording is the voice remover
// over the whole file and a window of silence after it: one window of silence, then
// the processed song to its end.
TEST_F(Playback, SpectralMethodPlaysTheRemoverOverTheWholeFile) {
    const auto samples = SideAndCentre(44100);
    ASSERT_TRUE(engine->OpenWav(WriteWav(Wav16(samples))));
    SwitchEffectOn(*engine);
    engine->SetMethod(VoiceRemover::Method::Spectral);
    ASSERT_TRUE(engine->SpectralApplies());
    PlayToEnd();

    FilterParams p = EffectOnParams();
    p.method = int(VoiceRemover::Method::Spectral);
    Bytes want = BytesOf(samples);
    want.resize(want.size() + 4 * StftCanceller::WindowFor(44100), 0);
    Bytes centre(want.size()), bass(want.size());
    VoiceRemover ref;
    ASSERT_TRUE(ref.Open(44100, 2, unsigned(want.size() / 2)));
    ref.Reset(); // as a Play does
    BassHistory fresh;
    const auto words = [](Bytes& b) { return reinterpret_cast<std::int16_t*>(b.data()); };
    ref.Process(p, fresh, words(want), words(centre), words(bass), unsigned(want.size() / 2));
    EXPECT_EQ(Recorded(), Samples16(want));
}

// Switched to spectral and back while playing at four times real time: the played sound
// has no step beyond what the song and a 20 ms fade make, and a stretch of it is the
// spectral output (right channel silent).
TEST_F(Playback, SwitchingTheMethodWhilePlayingMakesNoStep) {
    UseDevice("virtual,speed=4,record=" + NewRecording());
    const auto samples = SideAndCentre(44100 * 8);
    ASSERT_TRUE(engine->OpenWav(WriteWav(Wav16(samples))));
    SwitchEffectOn(*engine);
    const std::size_t ends = Count(UM_PLAY_END);
    engine->Play();
    ASSERT_TRUE(WaitFor([&] { return Count(UM_POSITION) >= 1; }));
    engine->SetMethod(VoiceRemover::Method::Spectral);
    const std::size_t at = Count(UM_POSITION);
    ASSERT_TRUE(WaitFor([&] { return Count(UM_POSITION) >= at + 60 || Count(UM_PLAY_END) > ends; },
                        std::chrono::seconds(60)));
    engine->SetMethod(VoiceRemover::Method::Classic);
    ASSERT_TRUE(WaitFor([&] { return Count(UM_PLAY_END) > ends; }, std::chrono::seconds(60)));
    ASSERT_TRUE(WaitFor([&] { return engine->BlocksReturned() == engine->BlocksWritten(); }));
    const auto played = Recorded();
    ASSERT_GE(played.size(), samples.size());

    // The song's own largest step, through the volume stage (1.5), with room for the
    // fade: 20 ms at most moves 2·32768 / 882 per frame.
    int natural = 0;
    for (std::size_t i = 2; i < samples.size(); ++i)
        natural = std::max(natural, std::abs(samples[i] - samples[i - 2]));
    const int bound = int(1.5 * 2 * natural) + 2 * 32768 / 882 + 2;
    int worst = 0;
    for (std::size_t i = 2; i < played.size(); ++i)
        worst = std::max(worst, std::abs(played[i] - played[i - 2]));
    EXPECT_LE(worst, bound);

    bool quiet = false; // a stretch of 4096 frames with the right channel near silent
    for (std::size_t from = 0; from + 4096 <= played.size() / 2 && !quiet; from += 1024) {
        double e = 0;
        for (std::size_t i = from; i < from + 4096; ++i)
            e += double(played[2 * i + 1]) * played[2 * i + 1];
        quiet = std::sqrt(e / 4096) < 100;
    }
    EXPECT_TRUE(quiet);
}

TEST_F(Playback, EightBitBlocksAreWidenedToFullBlocks) {
    std::vector<std::uint8_t> bytes(2 * 600);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 7);
    ASSERT_TRUE(engine->OpenWav(WriteWav(Wav8(bytes))));
    EXPECT_EQ(dynamic_cast<const WavSource&>(*engine->Source()).ReadSize(), 512u);
    PlayToEnd();
    EXPECT_EQ(Count(UM_POSITION), 2u); // 512 + 512 bytes read, then 176
    const auto played = Recorded();
    ASSERT_EQ(played.size(), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(played[i], (int(bytes[i]) - 128) * 256) << i;
}

TEST_F(Playback, AfterTheEndAndAfterStopPlayStartsAtTheFirstDataByte) {
    const auto samples = TestSignal(256 * 5 + 3);
    ASSERT_TRUE(engine->OpenWav(WriteWav(Wav16(samples))));
    PlayToEnd();
    // A queue primed on the paused device and stopped is never heard or reported.
    engine->Prime();
    engine->Stop();
    ASSERT_TRUE(WaitFor([&] { return engine->BlocksReturned() == engine->BlocksWritten(); }));
    EXPECT_EQ(Count(UM_POSITION), 5u);
    PlayToEnd();
    EXPECT_EQ(Count(UM_POSITION), 10u);
    auto twice = samples;
    twice.insert(twice.end(), samples.begin(), samples.end());
    EXPECT_EQ(Recorded(), twice);
}

TEST_F(Playback, SeekAlignsAndThePlayedQueueStartsThere) {
    const auto samples = TestSignal(2000);
    ASSERT_TRUE(engine->OpenWav(WriteWav(Wav16(samples))));
    EXPECT_EQ(engine->GetLength(), 8000);
    EXPECT_EQ(engine->GetBytesPerSecond(), 176400.0);
    // As the window seeks while playing: pause, seek, reset, prime, restart.
    engine->Prime();
    engine->PauseDevice();
    engine->Seek(1001);
    EXPECT_EQ(engine->GetPosition(), 1000);
    engine->Reset();
    engine->Prime();
    const std::size_t ends = Count(UM_PLAY_END);
    engine->Restart();
    ASSERT_TRUE(WaitFor([&] { return Count(UM_PLAY_END) > ends; }));
    EXPECT_EQ(engine->GetPosition(), 0); // the end is the start again
    EXPECT_EQ(Recorded(), std::vector<std::int16_t>(samples.begin() + 500, samples.end()));
}

// The window and the media controls read the song's length, rate and position while
// the engine's thread plays a decoded song to its end, again and again: they read what
// the song opened with, never a source that is being reopened (ThreadSanitizer checks
// the reading), and each play after an end starts from the start.
TEST_F(Playback, ReadersSeeTheSongAsItOpenedWhileItsEndsRewindIt) {
    const std::string wav = WriteWav(Wav16(TestSignal(44100 / 5)));
    const std::string flac = dir.Path("song.flac");
    const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + wav + "' -c:a flac '" + flac + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_TRUE(engine->OpenFile(flac));
    const std::int64_t length = engine->GetLength();
    const std::int64_t frames = engine->GetLengthFrames();
    ASSERT_EQ(frames, 44100 / 5);
    ASSERT_EQ(length, frames * 4);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done) {
            if (engine->GetLength() != length || engine->GetLengthFrames() != frames ||
                engine->GetBytesPerSecond() != 176400.0 || engine->GetRate() != 44100 ||
                engine->GetHeardFrame() > frames)
                ++wrong;
        }
    });
    for (int i = 0; i < 5; ++i)
        PlayToEnd();
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(engine->GetPosition(), 0);
    const std::vector<std::int16_t> once = Samples16(ParseWav(ReadFileBytes(wav)).data);
    std::vector<std::int16_t> five;
    for (int i = 0; i < 5; ++i)
        five.insert(five.end(), once.begin(), once.end());
    EXPECT_EQ(Recorded(), five);
}

TEST_F(Playback, PeaksArePackedLeftLowRightHigh) {
    std::vector<std::int16_t> s(256 * 3 * 2, 0);
    s[10] = 1000, s[12] = -999, s[11] = -2000, s[13] = 1999; // block 0
    s[512 + 4] = -32768;                                     // block 1, left
    s[1024 + 7] = 32767;                                     // block 2, right
    ASSERT_TRUE(engine->OpenWav(WriteWav(Wav16(s))));
    PlayToEnd();
    const auto posts = ui.PostsOf(UM_POSITION);
    ASSERT_EQ(posts.size(), 3u);
    const std::uintptr_t expected[] = {1000 + 65536u * 2000, 32768, 65536u * 32767};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(posts[i].wParam, expected[i]) << i;
        EXPECT_EQ(std::uintptr_t(posts[i].lParam), expected[i]) << i;
        EXPECT_EQ(posts[i].window, ui.mainWindow);
    }
}

TEST_F(Playback, PauseHoldsTheQueueUntilResumed) {
    UseDevice("virtual,speed=1");
    ASSERT_TRUE(engine->OpenWav(WriteWav(Wav16(TestSignal(44100 / 4)))));
    engine->Play();
    engine->TogglePause();
    EXPECT_TRUE(engine->IsPaused());
    // Once the device has stopped counting, the blocks it finished before (of 256
    // frames each, one report each) are reported, however late a busy machine lets the
    // threads run; then nothing more comes.
    ASSERT_TRUE(WaitFor([&] { return engine->Output()->Played().Read().speed == 0; }));
    const auto finished = std::size_t(engine->Output()->Played().Read().position / 256);
    ASSERT_TRUE(WaitFor([&] { return Count(UM_POSITION) >= finished; }));
    const std::size_t held = Count(UM_POSITION);
    EXPECT_EQ(held, finished);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(Count(UM_POSITION), held);
    EXPECT_LT(held, 40u); // only what played before the pause took hold
    engine->TogglePause();
    ASSERT_TRUE(WaitFor([&] { return Count(UM_PLAY_END) == 1; }));
    EXPECT_EQ(Count(UM_POSITION), 43u);
}

// A device that stops taking blocks, while Play fills the queue or later while the
// engine's thread refills it: playing ends as at the end of the file, once.
TEST_F(Playback, ARefusedWriteEndsPlayingLikeTheEndOfTheFile) {
    struct Case {
        int writes;
        std::size_t positions; // blocks reported: each is reported before its refill
    };
    for (const Case c : {Case{0, 0}, Case{10, 0}, Case{45, 6}}) {
        SCOPED_TRACE(c.writes);
        ui.Clear();
        UseDevice("virtual,speed=0,writes=" + std::to_string(c.writes));
        ASSERT_TRUE(engine->OpenWav(WriteWav(Wav16(TestSignal(256 * 100)))));
        engine->Play();
        ASSERT_TRUE(WaitFor([&] { return Count(UM_PLAY_END) == 1; }));
        ASSERT_TRUE(WaitFor([&] { return engine->BlocksReturned() == engine->BlocksWritten(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(Count(UM_PLAY_END), 1u);
        EXPECT_EQ(Count(UM_POSITION), c.positions);
        EXPECT_EQ(engine->BlocksWritten(), std::uint64_t(c.writes));
        EXPECT_FALSE(engine->IsPlaying());
        EXPECT_EQ(engine->GetPosition(), 0);
    }
}

TEST_F(Playback, ADeviceThatCannotBeOpenedGivesMessage36) {
    UseDevice("unavailable");
    const Result opened = engine->OpenWav(WriteWav(Wav16(TestSignal(100))));
    EXPECT_EQ(opened.kind, ErrorKind::NoDevice);
    ShowResult(opened);
    EXPECT_FALSE(engine->IsOpen());
    const auto boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LoadModuleString(module, 36));
    EXPECT_EQ(boxes[0].caption, LoadModuleString(module, 3));
    EXPECT_EQ(boxes[0].type, MB_ICONINFORMATION);
    EXPECT_EQ(boxes[0].owner, ui.mainWindow);
    engine->Play(); // nothing open: nothing happens
    EXPECT_TRUE(ui.Posts().empty());
}

TEST_F(Playback, DestroyingAPlayingEngineEndsItsThreadFirst) {
    UseDevice("virtual,speed=4");
    ASSERT_TRUE(engine->OpenWav(WriteWav(Wav16(TestSignal(44100)))));
    engine->Play();
    ASSERT_TRUE(WaitFor([&] { return Count(UM_POSITION) > 3; }));
    engine.reset(); // with sanitizers: no use of the destroyed engine
    const std::size_t after = ui.Posts().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ui.Posts().size(), after);
}

// ---------------------------------------------------------------- MP3 sources

Bytes Mp3Fixture(const std::string& name) {
    return ReadFileBytes(std::string(KARAPHON_TEST_DATA) + "/" + name);
}

// The export engine's output for the same file and settings, from a cleared ring.
std::vector<std::int16_t> ExportedMp3(const std::string& path, bool effect) {
    BassHistory history;
    TempDir dir;
    Mp3Source source;
    EXPECT_TRUE(source.Open(path));
    RecordingMonitor monitor;
    EXPECT_TRUE(ExportFile(source, path, dir.Path("export.wav"),
                           effect ? EffectOnParams() : FilterParams{}, history, monitor));
    const ParsedWav wav = ParseWav(ReadFileBytes(dir.Path("export.wav")));
    EXPECT_TRUE(wav.ok);
    return Samples16(wav.data);
}

// Stereo and one-channel streams, and one longer than the whole ring (the fixture
// three times over): every block decoded and filtered once, in order, as the export
// makes it; each full 500-byte read reported, the end once, and the file at byte 0.
TEST_F(Playback, WholeMp3PlaysAsTheExportMakesIt) {
    struct Case {
        const char* name;
        int copies;
        double bytesPerSecond; // bit rate x 1000 / 8
    };
    for (const Case c :
         {Case{"mpeg1-44100-128-js.mp3", 1, 16000.0}, Case{"mpeg1-44100-mono.mp3", 1, 8000.0},
          Case{"mpeg1-44100-128-notag.mp3", 3, 16000.0}}) {
        SCOPED_TRACE(c.name);
        UseDevice("virtual,speed=0,record=" + NewRecording());
        Bytes file;
        for (int i = 0; i < c.copies; ++i) {
            const Bytes one = Mp3Fixture(c.name);
            file.insert(file.end(), one.begin(), one.end());
        }
        const std::string path = dir.Path("song.mp3");
        WriteFile(path, file);
        const auto expected = ExportedMp3(path, true);
        ASSERT_GT(expected.size(), 20000u);
        ui.Clear(); // the export's progress posts share UM_POSITION's value

        ASSERT_TRUE(engine->OpenMp3(path));
        EXPECT_EQ(engine->GetBytesPerSecond(), c.bytesPerSecond);
        SwitchEffectOn(*engine);
        history.Clear();
        PlayToEnd();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Count(UM_PLAY_END), 1u);
        EXPECT_EQ(Count(UM_POSITION), file.size() / 500);
        EXPECT_FALSE(engine->IsPlaying());
        EXPECT_EQ(engine->GetPosition(), 0); // rewound to the file's first byte
        EXPECT_EQ(Recorded(), expected);
    }
}

// Bytes in front of the first frame (no tag, no sync): the open starts at the frame,
// Stop rewinds to byte 0, and the next Play reads from there. The leading bytes
// decode to nothing, so the sound is the same; the reads are not.
TEST_F(Playback, StopThenPlayReadsAnMp3FromItsFirstByte) {
    Bytes file(1200, 0);
    const Bytes audio = Mp3Fixture("mpeg1-44100-128-js.mp3");
    file.insert(file.end(), audio.begin(), audio.end());
    const std::string path = dir.Path("lead.mp3");
    WriteFile(path, file);
    const auto expected = ExportedMp3(path, false);
    ui.Clear(); // the export's progress posts share UM_POSITION's value

    ASSERT_TRUE(engine->OpenMp3(path));
    EXPECT_EQ(engine->GetPosition(), 1200);
    // A queue primed on the paused device and stopped is never heard or reported.
    // The file is shorter than the queue: Prime reads it all.
    engine->Prime();
    EXPECT_EQ(engine->GetPosition(), std::int32_t(file.size()));
    engine->Stop();
    EXPECT_EQ(engine->GetPosition(), 0);
    ASSERT_TRUE(WaitFor([&] { return engine->BlocksReturned() == engine->BlocksWritten(); }));
    PlayToEnd();
    EXPECT_EQ(Count(UM_POSITION), file.size() / 500); // from byte 0, not from 1200
    EXPECT_EQ(engine->GetPosition(), 0);
    EXPECT_EQ(Recorded(), expected);
}

// The levels of a one-channel stream: both peaks are the larger of the two halves a
// stereo reading of the block would give, and the loudest block's peak is the
// loudest sample played.
TEST_F(Playback, OneChannelMp3ReportsEqualPeaks) {
    const std::string path = dir.Path("mono.mp3");
    WriteFile(path, Mp3Fixture("mpeg1-44100-mono.mp3"));
    ASSERT_TRUE(engine->OpenMp3(path));
    EXPECT_EQ(engine->OutFormat().channels, 1);
    PlayToEnd();
    const auto posts = ui.PostsOf(UM_POSITION);
    ASSERT_GT(posts.size(), 5u);
    std::uintptr_t loudest = 0;
    for (const auto& p : posts) {
        EXPECT_EQ(p.wParam & 0xFFFF, p.wParam >> 16) << p.wParam;
        EXPECT_EQ(std::uintptr_t(p.lParam), p.wParam);
        loudest = std::max(loudest, p.wParam & 0xFFFF);
    }
    int played = 0;
    for (const std::int16_t v : Recorded())
        played = std::max(played, v < 0 ? -int(v) : int(v));
    EXPECT_GT(played, 1000);
    // The last reads are short and not reported, so the loudest may lie there.
    EXPECT_LE(int(loudest), played);
    EXPECT_GT(int(loudest), played * 9 / 10);
}

} // namespace

namespace {

// Holds the engine's thread in its first UM_POSITION post until released.
class GatedUi : public RecordingUi {
public:
    bool PostMessageAt(WindowHandle window, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam, std::int64_t dueNs) override {
        if (message == UM_POSITION) {
            std::unique_lock lock(m_gate);
            m_arrived = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        }
        return RecordingUi::PostMessageAt(window, message, wParam, lParam, dueNs);
    }
    bool WaitArrived() {
        std::unique_lock lock(m_gate);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_arrived; });
    }
    void Open() {
        std::lock_guard lock(m_gate);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_gate;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_open = false;
};

// The blocks a reset took back are handled by the engine's thread only after a new
// queue has been primed: none of them may be reported or refilled.
TEST(PlaybackReset, BlocksReturnedByAResetStayFreeWhenHandledLate) {
    ScopedAudio audio("virtual,speed=0");
    TempDir dir;
    GatedUi ui;
    WindowNotifications notify;
    ResourceModule* module = ResourceModule::Load();
    {
        BassHistory history;
        PlayFileThread engine(history);
        engine.SetNotifications(&notify);
        WriteFile(dir.Path("a.wav"), Wav16(TestSignal(256 * 200)));
        ASSERT_TRUE(engine.OpenWav(dir.Path("a.wav")));
        engine.Play();
        ASSERT_TRUE(ui.WaitArrived()); // block 0 came back and block 40 was queued
        engine.Reset();
        engine.Prime();
        EXPECT_EQ(engine.BlocksWritten(), 81u);
        ui.Open();
        ASSERT_TRUE(WaitFor([&] { return engine.BlocksReturned() == 41; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(engine.BlocksWritten(), 81u) << "a reset block was refilled";
        EXPECT_EQ(ui.PostsOf(UM_POSITION).size(), 1u) << "a reset block was reported";
        EXPECT_TRUE(engine.IsPlaying());
        engine.Restart();
        ASSERT_TRUE(WaitFor([&] { return ui.PostsOf(UM_POSITION).size() > 40; }));
        engine.Stop();
    }
    ResourceModule::Free(module);
}

TEST_F(Playback, TransportHammeredFromAnotherThreadLosesNoBlock) {
    UseDevice("virtual,speed=0");
    ASSERT_TRUE(engine->OpenWav(WriteWav(Wav16(TestSignal(256 * 100 + 7)))));
    SwitchEffectOn(*engine);
    const unsigned length = unsigned(engine->GetLength());
    std::thread window([&] {
        std::uint32_t x = 12345;
        // Three seconds at the least, and on (within a generous bound) until the engine
        // has written blocks enough, however slowly a busy machine lets it run.
        const auto start = std::chrono::steady_clock::now();
        const auto hammering = [&] {
            const auto took = std::chrono::steady_clock::now() - start;
            return took < std::chrono::seconds(3) ||
                   (engine->BlocksWritten() <= 1000u && took < std::chrono::seconds(120));
        };
        while (hammering()) {
            x = x * 1664525u + 1013904223u;
            switch ((x >> 16) % 11) {
            case 0:
                engine->Play();
                break;
            case 1:
                engine->Prime();
                break;
            case 2:
                engine->Restart();
                break;
            case 3:
                engine->Reset();
                break;
            case 4:
                engine->Stop();
                break;
            case 5:
                engine->TogglePause();
                break;
            case 6:
                engine->Pause();
                break;
            case 7:
                engine->PauseDevice();
                break;
            case 8:
                engine->Seek((x >> 4) % length);
                break;
            case 9: // the spectral tail and the crossfade in the mix
                engine->SetMethod(engine->GetMethod() == VoiceRemover::Method::Classic
                                      ? VoiceRemover::Method::Spectral
                                      : VoiceRemover::Method::Classic);
                break;
            default:
                (void)engine->GetPosition();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds((x >> 8) % 300));
        }
        engine->ClearPause();
        engine->Stop();
    });
    window.join();
    ASSERT_TRUE(WaitFor([&] { return engine->BlocksReturned() == engine->BlocksWritten(); }));
    EXPECT_GT(engine->BlocksWritten(), 1000u);
    EXPECT_FALSE(engine->IsPlaying());
    const std::size_t posts = ui.Posts().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ui.Posts().size(), posts) << "reported after Stop";
    for (const auto& p : ui.PostsOf(UM_POSITION))
        ASSERT_TRUE((p.wParam & 0xFFFF) <= 32768 && (p.wParam >> 16) <= 32768);
    EXPECT_GT(Count(UM_POSITION), 0u);
    engine->CloseIfOpen();
    EXPECT_EQ(engine->Output(), nullptr);
}

} // namespace
