// The output device layer: reports in order, exactly once, across drops; the
// write rules; the choice of device; the virtual device's pacing and recording.
#include "platform/audio/SoundOutput.h"
#include "tests/support/PlaybackSupport.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class Receiver : public BlockPlayedSink {
public:
    bool PostBlockPlayed(const BlockPlayed& report) override {
        std::lock_guard lock(m_mutex);
        EXPECT_EQ(report.output, device);
        done.push_back(report.block);
        heard[report.block] = report.heardNs;
        doneAt.push_back(std::chrono::steady_clock::now());
        return true;
    }
    std::vector<SoundBlock*> Done() {
        std::lock_guard lock(m_mutex);
        return done;
    }
    std::vector<std::chrono::steady_clock::time_point> DoneAt() {
        std::lock_guard lock(m_mutex);
        return doneAt;
    }
    // When the block's last report says it was heard; 0: dropped.
    std::int64_t HeardNs(SoundBlock* block) {
        std::lock_guard lock(m_mutex);
        return heard[block];
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        done.clear();
        doneAt.clear();
        heard.clear();
    }
    const SoundOutput* device = nullptr;

private:
    std::mutex m_mutex;
    std::vector<SoundBlock*> done;
    std::map<SoundBlock*, std::int64_t> heard;
    std::vector<std::chrono::steady_clock::time_point> doneAt;
};

struct Device : ::testing::Test {
    Receiver receiver;
    std::uint8_t data[10][400] = {};
    SoundBlock blocks[10];
    SoundFormat format;

    std::unique_ptr<SoundOutput> Open(const std::string& setting) {
        ScopedAudio audio(setting);
        std::unique_ptr<SoundOutput> device;
        const OutputResult opened = SoundOutput::Open(format, receiver, device);
        EXPECT_TRUE(opened) << opened.reason;
        receiver.device = device.get();
        for (int i = 0; i < 10; ++i) {
            blocks[i].data = data[i];
            blocks[i].bytes = sizeof data[i];
        }
        return device;
    }
    void Write(SoundOutput& device, int from, int to) {
        for (int i = from; i < to; ++i)
            ASSERT_TRUE(device.Write(&blocks[i]));
    }
    // 10 blocks of 25 ms (8 kHz mono) on a device with 100 ms periods.
    void ExpectReportsAtPeriodEnds(const std::string& setting) {
        using namespace std::chrono;
        format.channels = 1;
        format.rate = 8000; // 400 bytes = 200 frames = 25 ms
        auto device = Open(setting);
        ASSERT_NE(device, nullptr);
        // All queued before play starts, so that no gap can fall between two blocks.
        device->Pause();
        Write(*device, 0, 10);
        const auto written = steady_clock::now();
        device->Resume();
        ASSERT_TRUE(WaitFor([&] { return device->Played().Read().position > 0; }));
        const auto times = [&] {
            EXPECT_TRUE(WaitFor([&] { return receiver.Done().size() == 10; }));
            return receiver.DoneAt();
        }();
        ASSERT_EQ(times.size(), 10u);
        const steady_clock::duration period = milliseconds(100);
        for (std::size_t k = 0; k < times.size(); ++k) {
            // Each is marked with the moment it ended, one block's length after the one
            // before, whenever it was reported: what is shown of it can keep that spacing.
            const auto end = written + milliseconds(25) * (k + 1);
            const std::int64_t heardNs = receiver.HeardNs(&blocks[k]);
            const auto heard = steady_clock::time_point(nanoseconds(heardNs));
            EXPECT_GE(heard, end) << "block " << k;
            const auto periodEnd = steady_clock::time_point(
                (heard.time_since_epoch() + period - steady_clock::duration(1)) / period * period);
            EXPECT_GE(times[k], periodEnd) << "block " << k;
            EXPECT_LE(heard, times[k]) << "block " << k;
            if (k > 0) {
                EXPECT_NEAR(double(heardNs - receiver.HeardNs(&blocks[k - 1])), 25e6, 1e3) << k;
            }
        }
        EXPECT_DOUBLE_EQ(device->ReportPeriod(), 0.1);
        device->Close();
    }
};

TEST_F(Device, EveryBlockComesBackOnceInOrderAcrossADrop) {
    auto device = Open("virtual,speed=0");
    ASSERT_NE(device, nullptr);
    device->Pause();
    Write(*device, 0, 10);
    EXPECT_EQ(device->Write(&blocks[3]).error, OutputError::AlreadyQueued);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(receiver.Done().empty()) << "a paused device returned a block";
    device->Drop();
    // Blocks written after the drop come back after every dropped one.
    Write(*device, 0, 4);
    device->Resume();
    ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() >= 14; }));
    device->Close();
    std::vector<SoundBlock*> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(&blocks[i]);
    for (int i = 0; i < 4; ++i)
        expected.push_back(&blocks[i]);
    EXPECT_EQ(receiver.Done(), expected);
    for (const SoundBlock& b : blocks)
        EXPECT_FALSE(b.queued);
    // Only what was played carries the time it was heard.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(receiver.HeardNs(&blocks[i]) > 0, i < 4) << "block " << i;
}

// What a block is written with and where the device stands decide whether it is
// taken; close returns whatever is queued and refuses anything after.
TEST_F(Device, WritesAreCheckedAndCloseReturnsWhatIsQueued) {
    auto device = Open("virtual,speed=1");
    ASSERT_NE(device, nullptr);
    const std::size_t space = device->SpaceLeft();
    EXPECT_GT(space, 40u); // the engine's queue fits
    SoundBlock empty;
    EXPECT_EQ(device->Write(&empty).error, OutputError::BadBlock);
    EXPECT_EQ(device->Write(nullptr).error, OutputError::BadBlock);
    device->Pause();
    Write(*device, 0, 3);
    EXPECT_EQ(device->SpaceLeft(), space - 3);
    device->Close();
    EXPECT_EQ(receiver.Done().size(), 3u);
    EXPECT_EQ(device->Write(&blocks[5]).error, OutputError::Refused);
    device->Close(); // once is enough, twice does no harm
    EXPECT_EQ(receiver.Done().size(), 3u);
}

// A device that has given up (writes=N) refuses the rest, as a real one may.
TEST_F(Device, AFullQueueAndADeviceThatGaveUpRefuseWrites) {
    {
        auto device = Open("virtual,speed=0,writes=2");
        ASSERT_NE(device, nullptr);
        Write(*device, 0, 2);
        EXPECT_EQ(device->Write(&blocks[2]).error, OutputError::Refused);
    }
    receiver.Clear();
    // The queue holds no more blocks than there is room for their reports.
    std::vector<std::uint8_t> sound(4);
    std::vector<SoundBlock> many(1000);
    auto device = Open("virtual,speed=1");
    ASSERT_NE(device, nullptr);
    device->Pause();
    std::size_t taken = 0;
    OutputResult last;
    for (SoundBlock& b : many) {
        b.data = sound.data();
        b.bytes = 4;
        last = device->Write(&b);
        if (!last)
            break;
        ++taken;
    }
    EXPECT_EQ(last.error, OutputError::NoRoom);
    EXPECT_EQ(device->SpaceLeft(), 0u);
    EXPECT_GE(taken, 40u);
    EXPECT_LT(taken, many.size());
    device->Close();
    EXPECT_EQ(receiver.Done().size(), taken);
}

TEST_F(Device, TheEnvironmentChoosesTheDevice) {
    TempDir dir;
    struct Case {
        std::string setting;
        OutputError error;
    };
    for (const Case& c :
         {Case{"virtual", OutputError::None}, Case{"virtual,speed=0", OutputError::None},
          Case{"virtual,speed=2.5,record=" + dir.Path("a,b.wav"), OutputError::None},
          Case{"virtual,speed=1,period=0,oversleep=0.01,writes=3", OutputError::None},
          Case{"virtual,speed=-1", OutputError::BadSetting},
          Case{"virtual,speed=", OutputError::BadSetting},
          Case{"virtual,loud", OutputError::BadSetting},
          Case{"virtual,oversleep=11", OutputError::BadSetting},
          Case{"virtual,record=" + dir.Path("no/such/dir.wav"), OutputError::CannotRecord},
          Case{"unavailable", OutputError::NoDevice},
          Case{"speakers", OutputError::UnknownDevice}}) {
        SCOPED_TRACE(c.setting);
        ScopedAudio audio(c.setting);
        std::unique_ptr<SoundOutput> device;
        const OutputResult result = SoundOutput::Open(format, receiver, device);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(bool(result), c.error == OutputError::None);
        EXPECT_EQ(device != nullptr, bool(result));
        EXPECT_NE(result.reason, nullptr);
        if (!result) {
            EXPECT_STRNE(result.reason, "");
        }
    }
    // Neither device plays a format without channels or rate.
    ScopedAudio audio("virtual");
    std::unique_ptr<SoundOutput> device;
    format.channels = 0;
    EXPECT_EQ(SoundOutput::Open(format, receiver, device).error, OutputError::BadFormat);
    EXPECT_EQ(device, nullptr);
}

TEST_F(Device, PacedAtTheSpeedAndRecordedInTheDevicesFormat) {
    TempDir dir;
    format.channels = 1;
    format.rate = 8000; // 400 bytes = 25 ms
    auto device = Open("virtual,speed=2,record=" + dir.Path("r.wav"));
    ASSERT_NE(device, nullptr);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 400; ++j)
            data[i][j] = std::uint8_t(i * 16 + j % 7);
    const auto start = std::chrono::steady_clock::now();
    Write(*device, 0, 10);
    ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() == 10; }));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(120)); // 250 ms of sound at twice the speed
    device->Close();
    const ParsedWav wav = ParseWav(ReadFileBytes(dir.Path("r.wav")));
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.fmt, PcmFormat(1, 8000, 16));
    Bytes all;
    for (auto& block : data)
        all.insert(all.end(), block, block + 400);
    EXPECT_EQ(wav.data, all);
}

// One recording for the whole process: a song after another adds to it (each
// device's close leaves it complete); a song in another format goes on beside it.
TEST_F(Device, TheRecordingKeepsEverySongOfTheSessionInPlayOrder) {
    TempDir dir;
    const std::string setting = "virtual,speed=0,record=" + dir.Path("r.wav");
    format.channels = 1;
    format.rate = 8000;
    Bytes all;
    for (int song = 0; song < 3; ++song) {
        SCOPED_TRACE(song);
        receiver.Clear();
        auto device = Open(setting);
        ASSERT_NE(device, nullptr);
        for (int i = 0; i < 4; ++i) {
            std::fill(std::begin(data[i]), std::end(data[i]), std::uint8_t(song * 10 + i));
            all.insert(all.end(), data[i], data[i] + 400);
        }
        Write(*device, 0, 4);
        ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() == 4; }));
        device.reset(); // closing by the end of the object completes the file too
        const ParsedWav wav = ParseWav(ReadFileBytes(dir.Path("r.wav")));
        ASSERT_TRUE(wav.ok);
        EXPECT_EQ(wav.fmt, PcmFormat(1, 8000, 16));
        EXPECT_EQ(wav.data, all);
    }
    format.channels = 2;
    receiver.Clear();
    auto device = Open(setting);
    ASSERT_NE(device, nullptr);
    Write(*device, 0, 1);
    ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() == 1; }));
    device->Close();
    const ParsedWav stereo = ParseWav(ReadFileBytes(dir.Path("r-2.wav")));
    ASSERT_TRUE(stereo.ok);
    EXPECT_EQ(stereo.fmt, PcmFormat(2, 8000, 16));
    EXPECT_EQ(stereo.data, Bytes(data[0], data[0] + 400));
    EXPECT_EQ(ParseWav(ReadFileBytes(dir.Path("r.wav"))).data, all);
}

// Like a sound card, the device reports once a period: a block is never reported
// before the end of the period in which it ends (periods counted on the steady
// clock from its origin), and the clock of what was heard runs on meanwhile.
// A thread that oversleeps (a loaded machine; here it wakes 60 ms late every time)
// finds blocks that ended in the new period: they wait for that period's end.
TEST_F(Device, BlocksAreReportedAtTheEndOfThePeriodTheyEndIn) {
    for (const char* setting :
         {"virtual,speed=1,period=800", "virtual,speed=1,period=800,oversleep=0.06"}) {
        SCOPED_TRACE(setting);
        receiver.Clear();
        ExpectReportsAtPeriodEnds(setting);
    }
}

TEST_F(Device, TheClockRunsOnThroughBlocksNotYetReported) {
    format.channels = 1;
    format.rate = 8000;
    // A period far longer than the queue: nothing is reported before the last block
    // has played, yet what was heard reaches past the first block's end.
    auto device = Open("virtual,speed=1,period=80000");
    ASSERT_NE(device, nullptr);
    Write(*device, 0, 4);
    ASSERT_TRUE(WaitFor([&] {
        const PlayedFrames::Snapshot s = device->Played().Read();
        return s.speed > 0 && s.limit == 800 &&
               s.position + (PlayedFrames::NowNs() - s.steadyNs) * 8000 / 1'000'000'000 > 300;
    }));
    device->Close();
}

// The player seeks while the device is paused and resets it after; a block reported
// in between would move its place back. What ended before the pause is reported once
// play goes on.
TEST_F(Device, NothingIsReportedWhilePaused) {
    format.channels = 1;
    format.rate = 8000;
    auto device = Open("virtual,speed=1,period=80000"); // the period far off
    ASSERT_NE(device, nullptr);
    Write(*device, 0, 2);
    const auto heard = [&] {
        const PlayedFrames::Snapshot s = device->Played().Read();
        return s.position +
               std::int64_t((PlayedFrames::NowNs() - s.steadyNs) * s.speed * 8000 / 1e9);
    };
    ASSERT_TRUE(WaitFor([&] { return heard() > 250; })); // the first block has ended
    device->Pause();
    ASSERT_TRUE(WaitFor([&] { return device->Played().Read().speed == 0; }));
    EXPECT_TRUE(receiver.Done().empty());
    device->Resume();
    EXPECT_TRUE(WaitFor([&] { return receiver.Done().size() >= 1; }));
    device->Close();
}

} // namespace

namespace {

TEST_F(Device, PlayedFramesCountWhatWasPlayedSinceTheLastDrop) {
    auto device = Open("virtual,speed=0");
    ASSERT_NE(device, nullptr);
    const unsigned resets = device->Played().Read().resets;
    Write(*device, 0, 5);
    ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() >= 5; }));
    // 5 blocks of 400 bytes of 16-bit stereo.
    PlayedFrames::Snapshot s = device->Played().Read();
    EXPECT_EQ(s.position, 500);
    EXPECT_EQ(s.limit, 500);
    EXPECT_EQ(s.resets, resets);
    device->Drop();
    s = device->Played().Read();
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.resets, resets + 1);
    EXPECT_EQ(s.earlier, 500); // the recording's frames before this run
    Write(*device, 5, 7);
    ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() >= 7; }));
    EXPECT_EQ(device->Played().Read().position, 200);
    EXPECT_EQ(device->OutputLatency(), 0);
    device->Close();
}

TEST(PlayedFrames, HeardRunsOnAtItsSpeedUpToWhatWasHanded) {
    PlayedFrames::Snapshot s;
    s.position = 1000;
    s.limit = 5000;
    s.steadyNs = 2'000'000'000;
    s.speed = 1;
    const std::pair<std::int64_t, double> cases[] = {
        {1'000'000'000, 1000}, // a reading older than the snapshot
        {2'000'000'000, 1000},
        {2'050'000'000, 1000 + 0.05 * 44100},
        {3'000'000'000, 5000}, // never past the frames handed
    };
    for (const auto& [now, heard] : cases)
        EXPECT_NEAR(PlayedFrames::HeardAt(s, now, 44100), heard, 1e-6) << now;
    s.speed = 0;
    EXPECT_EQ(PlayedFrames::HeardAt(s, 3'000'000'000, 44100), 1000);
    s.position = -300; // what is on its way before anything is heard
    EXPECT_EQ(PlayedFrames::HeardAt(s, 3'000'000'000, 44100), 0);

    // A reader on another thread sees whole snapshots only.
    PlayedFrames played;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (std::int64_t i = 1; !stop.load(); ++i)
            played.Publish({i, 2 * i, 3 * i, 0, std::uint32_t(i), 4 * i});
    });
    for (int k = 0; k < 100000; ++k) {
        const PlayedFrames::Snapshot r = played.Read();
        ASSERT_EQ(r.limit, 2 * r.position);
        ASSERT_EQ(r.steadyNs, 3 * r.position);
        ASSERT_EQ(r.earlier, 4 * r.position);
    }
    stop.store(true);
    writer.join();
}

} // namespace
