// The output device layer: completions in order, exactly once, across resets; the
// header rules; the choice of device; the virtual device's pacing and recording.
#include "PlaybackSupport.h"
#include "TestFiles.h"
#include "WaveOut.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// Keeps the headers of finished blocks in the order their MM_WOM_DONE messages arrive, so a test
// can check order and count. The mutex lets a test poll Done() while blocks are still coming back.
class Receiver : public ThreadMessageReceiver {
public:
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        std::lock_guard lock(m_mutex);
        if (message == MM_WOM_DONE) {
            EXPECT_EQ(wParam, WPARAM(device));
            done.push_back(reinterpret_cast<WAVEHDR*>(lParam));
        }
        return TRUE;
    }
    // Returns a copy made under the lock, so the caller can compare it while further messages
    // arrive.
    std::vector<WAVEHDR*> Done() {
        std::lock_guard lock(m_mutex);
        return done;
    }
    HWAVEOUT device = nullptr;

private:
    std::mutex m_mutex;
    std::vector<WAVEHDR*> done;
};

struct Device : ::testing::Test {
    Receiver receiver;
    std::uint8_t data[10][400] = {};
    WAVEHDR headers[10];
    WaveOutFormat format;

    // Points each header at its own 400-byte block. A failed open is only recorded here and the
    // handle is still returned, so callers assert that it is not null before going on. Set format
    // before calling, as the open uses it.
    HWAVEOUT Open(const std::string& spec) {
        ScopedAudio audio(spec);
        HWAVEOUT device = nullptr;
        EXPECT_EQ(waveOutOpen(&device, format, &receiver), MMSYSERR_NOERROR);
        receiver.device = device;
        for (int i = 0; i < 10; ++i) {
            headers[i].lpData = data[i];
            headers[i].dwBufferLength = sizeof data[i];
        }
        return device;
    }
    // Queues headers from up to but not including to, preparing each one again first. A failed
    // ASSERT leaves only this helper, not the calling test.
    void Write(HWAVEOUT device, int from, int to) {
        for (int i = from; i < to; ++i) {
            ASSERT_EQ(waveOutPrepareHeader(device, &headers[i]), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(device, &headers[i]), MMSYSERR_NOERROR);
        }
    }
};

TEST_F(Device, EveryBlockComesBackOnceInOrderAcrossAReset) {
    HWAVEOUT device = Open("virtual,speed=0");
    ASSERT_NE(device, nullptr);
    waveOutPause(device);
    Write(device, 0, 10);
    // Header 3 is still queued because the device is paused. The refused write must not add a
    // completion either, or the final list would hold more than the expected 14.
    EXPECT_EQ(waveOutWrite(device, &headers[3]), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(device, &headers[3]), WAVERR_STILLPLAYING);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(receiver.Done().empty()) << "a paused device returned a block";
    // The next Write reuses headers 0 to 3 without waiting for their messages, so the reset must
    // have taken them out of the queue by the time it returns.
    waveOutReset(device);
    // Blocks written after the reset come back after every reset one.
    Write(device, 0, 4);
    waveOutRestart(device);
    // 10 reset blocks plus 4 written afterwards make 14. Waiting for at least that many leaves a
    // surplus completion to the comparison below.
    ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() >= 14; }));
    waveOutClose(device);
    std::vector<WAVEHDR*> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(&headers[i]);
    for (int i = 0; i < 4; ++i)
        expected.push_back(&headers[i]);
    EXPECT_EQ(receiver.Done(), expected);
    for (const WAVEHDR& h : headers)
        EXPECT_EQ(h.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
}

TEST_F(Device, AnUnpreparedBlockIsRefusedAndCloseReturnsWhatIsQueued) {
    HWAVEOUT device = Open("virtual,speed=1");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(waveOutWrite(device, &headers[0]), WAVERR_UNPREPARED);
    waveOutPause(device);
    Write(device, 0, 3);
    waveOutClose(device);
    // There is no wait here: the close must deliver the three queued blocks before it returns. The
    // refused write of header 0 adds no fourth.
    EXPECT_EQ(receiver.Done().size(), 3u);
}

TEST_F(Device, TheEnvironmentChoosesTheDevice) {
    TempDir dir;
    struct Case {
        std::string spec;
        MMRESULT result;
    };
    // The comma in "a,b.wav" belongs to the path, so the record option must not be split there.
    for (const Case& c :
         {Case{"virtual", MMSYSERR_NOERROR}, Case{"virtual,speed=0", 0},
          Case{"virtual,speed=2.5,record=" + dir.Path("a,b.wav"), 0},
          Case{"virtual,speed=-1", MMSYSERR_INVALPARAM},
          Case{"virtual,speed=", MMSYSERR_INVALPARAM}, Case{"virtual,loud", MMSYSERR_INVALPARAM},
          Case{"virtual,record=" + dir.Path("no/such/dir.wav"), MMSYSERR_ERROR},
          Case{"unavailable", MMSYSERR_NODRIVER}, Case{"speakers", MMSYSERR_BADDEVICEID}}) {
        SCOPED_TRACE(c.spec);
        ScopedAudio audio(c.spec);
        HWAVEOUT device = nullptr;
        MMRESULT result = waveOutOpen(&device, format, &receiver);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(device != nullptr, result == MMSYSERR_NOERROR);
        if (device)
            waveOutClose(device);
    }
}

TEST_F(Device, PacedAtTheSpeedAndRecordedInTheDevicesFormat) {
    TempDir dir;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000; // 400 bytes = 25 ms
    HWAVEOUT device = Open("virtual,speed=2,record=" + dir.Path("r.wav"));
    ASSERT_NE(device, nullptr);
    // Blocks start 16 apart and vary by at most 6, so no byte value occurs in two blocks and a
    // swapped or repeated block shows up in the recording.
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 400; ++j)
            data[i][j] = std::uint8_t(i * 16 + j % 7);
    const auto start = std::chrono::steady_clock::now();
    Write(device, 0, 10);
    ASSERT_TRUE(WaitFor([&] { return receiver.Done().size() == 10; }));
    const auto took = std::chrono::steady_clock::now() - start;
    // 250 ms at double speed is 125 ms, which leaves 5 ms of tolerance. Only a lower bound is
    // checked, so a slow machine does not fail it.
    EXPECT_GE(took, std::chrono::milliseconds(120)); // 250 ms of sound at twice the speed
    waveOutClose(device);
    const ParsedWav wav = ParseWav(ReadFileBytes(dir.Path("r.wav")));
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.fmt, PcmFormat(1, 8000, 16));
    Bytes all;
    for (auto& block : data)
        all.insert(all.end(), block, block + 400);
    EXPECT_EQ(wav.data, all);
}

} // namespace
