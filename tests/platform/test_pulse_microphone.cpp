// The microphone on a private sound server: a null sink's monitor is the input, the
// server's default sink the output. The voice comes out; an input that is not there,
// or goes away while heard, is reported. Skipped where no server answers
// (tests/pulse/start-pulse.sh starts one).
#include "tests/support/TestFiles.h"
#include "voice/Microphone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kMicSink = "karaphon_mic";

bool ServerAnswers() {
    return std::system("pactl info >/dev/null 2>&1") == 0;
}

// Waits for what with a bound that no load reaches.
bool WaitFor(const std::function<bool()>& what) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!what()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A null sink of its own: what is played into it is the microphone's input.
class MicSink {
public:
    MicSink() {
        const CommandOutput out =
            ReadCommandOutput(std::string("pactl load-module module-null-sink sink_name=") +
                              kMicSink + " rate=48000 channels=1");
        m_module = std::atoi(std::string(out.bytes.begin(), out.bytes.end()).c_str());
    }
    ~MicSink() { Unload(); }
    bool Loaded() const { return m_module > 0; }
    void Unload() {
        if (m_module > 0)
            std::system(("pactl unload-module " + std::to_string(m_module)).c_str());
        m_module = -1;
    }

private:
    int m_module = -1;
};

// A program run in the background until stopped.
class Background {
public:
    explicit Background(std::vector<std::string> args) {
        m_pid = ::fork();
        if (m_pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Background() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGINT);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

} // namespace

TEST(PulseMicrophone, TheVoiceIsHeardAndALostInputIsReported) {
    if (!ServerAnswers())
        GTEST_SKIP() << "no sound server";
    MicSink sink;
    ASSERT_TRUE(sink.Loaded());
    TempDir dir;
    // Ten seconds of a 1 kHz tone at half scale, sung into the null sink.
    std::vector<std::int16_t> tone(48000 * 10);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(16384 * std::sin(2 * M_PI * 1000 * double(i) / 48000));
    WriteFile(dir.Path("tone.wav"), Wav16(tone, 1, 48000));
    Background singer({"paplay", "-d", kMicSink, dir.Path("tone.wav")});

    // What the server's default sink plays: the monitor, heard.
    auto heard = std::make_unique<Background>(
        std::vector<std::string>{"parec", "-d", "karaphon_null.monitor", "--format=s16le",
                                 "--rate=48000", "--channels=1", "--raw", dir.Path("heard.raw")});
    Microphone microphone;
    VoiceSettings plain;
    plain.echoFeedbackPercent = 0;
    plain.gateThresholdDb = NoiseGate::kOffDb;
    microphone.Set(plain);
    microphone.SetInput(std::string(kMicSink) + ".monitor");
    const MicResult on = microphone.TurnOn();
    ASSERT_TRUE(on) << on.reason;
    const MicStream& stream = *microphone.Stream();
    EXPECT_LE(stream.BufferFrames(), 128u);
    // The tone reaches the chain at its level (the meter), and goes on.
    float level = 0;
    ASSERT_TRUE(WaitFor([&] {
        level = std::max(level, microphone.TakeLevel());
        return level > 0.45f;
    }));
    EXPECT_LT(level, 0.55f);
    const std::int64_t frames = stream.Frames();
    ASSERT_TRUE(WaitFor([&] { return stream.Frames() > frames + 4800; }));
    EXPECT_FALSE(microphone.Lost());
    // Half a second of the tone through the output.
    auto peak = [&] {
        const Bytes raw = ReadFileBytes(dir.Path("heard.raw"));
        int high = 0;
        for (std::int16_t v :
             Samples16(Bytes(raw.begin(), raw.begin() + long(raw.size() & ~std::size_t(1)))))
            high = std::max(high, std::abs(int(v)));
        return high;
    };
    ASSERT_TRUE(WaitFor([&] { return peak() > 14000; }));
    EXPECT_LT(peak(), 18000);
    heard.reset();

    // The input goes away: reported, not a crash.
    sink.Unload();
    ASSERT_TRUE(WaitFor([&] { return microphone.Lost(); }));
    microphone.TurnOff();
    EXPECT_FALSE(microphone.On());
}

TEST(PulseMicrophone, AnInputThatIsNotThereIsSaidSo) {
    if (!ServerAnswers())
        GTEST_SKIP() << "no sound server";
    Microphone microphone;
    microphone.SetInput("karaphon_no_such_source");
    const MicResult on = microphone.TurnOn();
    EXPECT_EQ(on.error, MicError::UnknownInput) << on.reason;
    EXPECT_FALSE(microphone.On());
}

namespace {

// Calibrates the microphone on input and waits for the result.
std::optional<int> CalibrateOn(const std::string& input) {
    Microphone microphone;
    microphone.SetInput(input);
    if (!microphone.TurnOn() || !microphone.StartCalibration())
        return std::nullopt;
    std::optional<int> result;
    if (!WaitFor([&] { return (result = microphone.TakeCalibration()).has_value(); }))
        return std::nullopt;
    return result;
}

} // namespace

TEST(PulseMicrophone, CalibrationMeasuresTheServersRoundTripOrSaysNothingCameBack) {
    if (!ServerAnswers())
        GTEST_SKIP() << "no sound server";
    // The default sink's own monitor: the bursts come back through the server.
    const std::optional<int> trip = CalibrateOn("karaphon_null.monitor");
    ASSERT_TRUE(trip.has_value());
    EXPECT_GE(*trip, 2); // a block each way at the least
    EXPECT_LE(*trip, 250);
    // A second run finds the same within a few blocks.
    const std::optional<int> again = CalibrateOn("karaphon_null.monitor");
    ASSERT_TRUE(again.has_value());
    EXPECT_NEAR(*again, *trip, 15);

    // A sink nothing plays into: silence, and no result.
    MicSink silent;
    ASSERT_TRUE(silent.Loaded());
    EXPECT_EQ(CalibrateOn(std::string(kMicSink) + ".monitor"), std::optional<int>(-1));
}
