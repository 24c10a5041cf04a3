// The real output path: the engine plays through PortAudio to a sound server's null
// sink while parec records the sink's monitor; what was recorded must be the
// processed file. Skipped where no server with that sink answers
// (tests/pulse/start-pulse.sh starts one).
#include "app/core/PlayerMessages.h"
#include "app/core/WindowNotifications.h"
#include "engine/BassHistory.h"
#include "engine/PlayFileThread.h"
#include "platform/audio/SoundOutput.h"
#include "tests/support/PlaybackSupport.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kSink = "karaphon_null";
constexpr std::uintmax_t kBytesPerSecond = 44100 * 4; // what parec records

bool ServerHasSink() {
    const std::string cmd =
        std::string("pactl list short sinks 2>/dev/null | grep -q '") + kSink + "'";
    return std::system(cmd.c_str()) == 0;
}

// parec on the sink's monitor, writing raw 16-bit stereo to a file until stopped.
class Recorder {
public:
    explicit Recorder(const std::string& path) {
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string device = std::string(kSink) + ".monitor";
            ::execlp("parec", "parec", "-d", device.c_str(), "--format=s16le", "--rate=44100",
                     "--channels=2", "--latency-msec=20", "--raw", path.c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~Recorder() { Stop(); }
    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGINT);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

std::vector<std::int16_t> ReadRaw(const std::string& path) {
    const Bytes b = ReadFileBytes(path);
    return Samples16(Bytes(b.begin(), b.begin() + (b.size() & ~std::size_t(1))));
}

// Normalised correlation of one channel of a against b, with a shifted by lag frames.
double Correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                   std::size_t lag, int channel) {
    double ab = 0, aa = 0, bb = 0;
    const std::size_t frames = b.size() / 2;
    for (std::size_t i = 0; i < frames && (lag + i) * 2 + 1 < a.size(); ++i) {
        const double x = a[(lag + i) * 2 + channel];
        const double y = b[i * 2 + channel];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The recording without the stretches of exact silence that the server puts in when a
// busy machine leaves the stream short for a moment (runs of at least minFrames silent
// frames between sounds; the test signal has none). What remains must be the file.
std::vector<std::int16_t> WithoutDropouts(const std::vector<std::int16_t>& s, std::size_t minFrames,
                                          int* dropouts) {
    std::vector<std::int16_t> out;
    const std::size_t frames = s.size() / 2;
    std::size_t f = 0;
    bool sounded = false;
    while (f < frames) {
        std::size_t end = f;
        while (end < frames && s[2 * end] == 0 && s[2 * end + 1] == 0)
            ++end;
        if (end > f) {
            const bool inside = sounded && end < frames && end - f >= minFrames;
            if (inside)
                ++*dropouts;
            else
                out.insert(out.end(), s.begin() + long(2 * f), s.begin() + long(2 * end));
            f = end;
            continue;
        }
        sounded = true;
        out.push_back(s[2 * f]);
        out.push_back(s[2 * f + 1]);
        ++f;
    }
    return out;
}

std::size_t FirstSound(const std::vector<std::int16_t>& s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > 200)
            return i / 2;
    return s.size() / 2;
}

TEST(PulsePlayback, TheDefaultDeviceSoundsLikeTheProcessedFile) {
    if (!ServerHasSink())
        GTEST_SKIP() << "no sound server with the sink " << kSink
                     << " answers; tests/pulse/start-pulse.sh starts one";
    ScopedAudio audio(""); // the real default device
    RecordingUi ui;
    TempDir dir;
    const auto samples = TestSignal(44100 * 6 / 10, 3);
    WriteFile(dir.Path("a.wav"), Wav16(samples));
    {
        const std::string heardPath = dir.Path("heard.raw");
        Recorder recorder(heardPath);
        ASSERT_TRUE(recorder.Started());
        // The monitor gives sound (silence while nothing plays) once parec records.
        const auto recorded = [&] {
            std::error_code ec;
            const auto size = std::filesystem::file_size(heardPath, ec);
            return ec ? std::uintmax_t(0) : size;
        };
        ASSERT_TRUE(
            WaitFor([&] { return recorded() >= kBytesPerSecond / 10; }, std::chrono::seconds(60)))
            << "parec recorded nothing";
        const std::uintmax_t beforePlay = recorded();
        BassHistory history;
        PlayFileThread engine(history);
        WindowNotifications notify;
        engine.SetNotifications(&notify);
        ASSERT_TRUE(engine.OpenWav(dir.Path("a.wav"))) << "PortAudio could not open the device";
        SwitchEffectOn(engine);
        engine.Play();
        ASSERT_TRUE(
            WaitFor([&] { return !ui.PostsOf(UM_PLAY_END).empty(); }, std::chrono::seconds(15)));
        EXPECT_GE(ui.PostsOf(UM_POSITION).size(), samples.size() * 2 / 1024);
        engine.CloseIfOpen();
        // All of the song, and a third of a second after it, has reached the recording.
        const std::uintmax_t song = samples.size() * 2;
        ASSERT_TRUE(WaitFor([&] { return recorded() >= beforePlay + song + kBytesPerSecond / 3; },
                            std::chrono::seconds(60)));
    }

    int dropouts = 0;
    const auto heard = WithoutDropouts(ReadRaw(dir.Path("heard.raw")), 64, &dropouts);
    if (dropouts > 0)
        std::printf("%d dropouts of the server left out\n", dropouts);
    const auto expected = FilteredWhole(samples, EffectOnParams());
    const std::size_t onset = FirstSound(heard);
    const std::size_t expectedOnset = FirstSound(expected);
    ASSERT_LT(onset, heard.size() / 2) << "nothing was heard";
    // All of the song was heard, none of it cut off.
    EXPECT_GE(heard.size() / 2 - onset, expected.size() / 2 - expectedOnset);
    double best[2] = {0, 0};
    const std::size_t from = onset > expectedOnset + 64 ? onset - expectedOnset - 64 : 0;
    for (std::size_t lag = from; lag < from + 128; ++lag)
        for (int ch = 0; ch < 2; ++ch)
            best[ch] = std::max(best[ch], Correlation(heard, expected, lag, ch));
    EXPECT_GT(best[0], 0.95);
    EXPECT_GT(best[1], 0.95);
}

// The PortAudio device keeps the output's promises, as the virtual one does: every
// block back once, in the order written, across a drop; only what was played carries
// a time it was heard; nothing is taken after the close.
TEST(PulsePlayback, TheDefaultDeviceReportsEveryBlockOnceInOrder) {
    if (!ServerHasSink())
        GTEST_SKIP() << "no sound server with the sink " << kSink
                     << " answers; tests/pulse/start-pulse.sh starts one";
    ScopedAudio audio(""); // the real default device
    class Reports : public BlockPlayedSink {
    public:
        bool PostBlockPlayed(const BlockPlayed& report) override {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(report);
            return true;
        }
        std::vector<BlockPlayed> Get() {
            std::lock_guard lock(m_mutex);
            return m_reports;
        }

    private:
        std::mutex m_mutex;
        std::vector<BlockPlayed> m_reports;
    } reports;
    std::unique_ptr<SoundOutput> device;
    const OutputResult opened = SoundOutput::Open(SoundFormat{}, reports, device);
    ASSERT_TRUE(opened) << opened.reason;
    const std::vector<std::int16_t> sound(2 * 441, 1000); // 10 ms of 44.1 kHz stereo
    SoundBlock blocks[10];
    for (SoundBlock& b : blocks) {
        b.data = reinterpret_cast<const std::uint8_t*>(sound.data());
        b.bytes = std::uint32_t(sound.size() * 2);
    }
    device->Pause();
    for (SoundBlock& b : blocks)
        ASSERT_TRUE(device->Write(&b));
    EXPECT_EQ(device->Write(&blocks[3]).error, OutputError::AlreadyQueued);
    device->Drop();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(device->Write(&blocks[i]));
    device->Resume();
    ASSERT_TRUE(WaitFor([&] { return reports.Get().size() >= 14; }, std::chrono::seconds(60)));
    device->Close();
    EXPECT_EQ(device->Write(&blocks[5]).error, OutputError::Refused);
    const std::vector<BlockPlayed> got = reports.Get();
    ASSERT_EQ(got.size(), 14u);
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].output, device.get()) << k;
        EXPECT_EQ(got[k].block, &blocks[k < 10 ? k : k - 10]) << k;
        EXPECT_EQ(got[k].heardNs > 0, k >= 10) << k;
    }
}

} // namespace
