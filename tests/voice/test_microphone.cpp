// The microphone through the virtual device: a file is the input, the monitor is what
// the singer would hear. Its echo lands at the delay, sample for sample; a missing or
// broken input is reported and leaves the microphone off; the song's device takes the
// same setting.
#include "platform/audio/SoundOutput.h"
#include "platform/audio/VirtualMicStream.h"
#include "tests/support/TestFiles.h"
#include "voice/Microphone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

constexpr std::uint32_t kRate = 48000;

// Sets KARAPHON_AUDIO for one scope, then puts the earlier value back or removes the variable if
// there was none. The tests declare it ahead of the microphone or output, so those are destroyed
// first, while the setting still stands.
class AudioSetting {
public:
    explicit AudioSetting(const std::string& value) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("KARAPHON_AUDIO"))
            m_old = old, m_had = true;
        ::setenv("KARAPHON_AUDIO", value.c_str(), 1);
    }
    ~AudioSetting() {
        if (m_had)
            ::setenv("KARAPHON_AUDIO", m_old.c_str(), 1);
        else
            ::unsetenv("KARAPHON_AUDIO");
    }

private:
    std::string m_old;
    bool m_had = false;
};

// Waits for the stream to have processed frames, with a bound no load reaches.
bool WaitForFrames(const MicStream& stream, std::int64_t frames) {
    // The steady clock keeps the bound right even if the system time is changed during the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stream.Frames() < frames) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Reads the data bytes as 16-bit samples in the machine's own byte order, so it relies on a
// little-endian host, as WAV data is. An odd last byte is dropped by the division.
std::vector<std::int16_t> Samples(const ParsedWav& wav) {
    std::vector<std::int16_t> s(wav.data.size() / 2);
    std::memcpy(s.data(), wav.data.data(), s.size() * 2);
    return s;
}

struct NoReports : BlockPlayedSink {
    bool PostBlockPlayed(const BlockPlayed&) override { return true; }
};

} // namespace

TEST(Microphone, TheMonitorCarriesTheVoiceAndItsEchoAtTheDelay) {
    TempDir dir;
    // Two clicks a second apart: each gets its own repeats.
    std::vector<std::int16_t> mic(kRate * 2, 0);
    mic[100] = 16000;
    mic[100 + kRate] = -16000;
    WriteFile(dir.Path("mic.wav"), Wav16(mic, 1, kRate));
    AudioSetting setting("virtual,speed=0,mic=" + dir.Path("mic.wav") +
                         ",monitor=" + dir.Path("monitor.wav"));
    Microphone microphone;
    VoiceSettings settings;
    settings.echoDelayMs = 200;
    settings.echoFeedbackPercent = 50;
    settings.gateThresholdDb = NoiseGate::kOffDb;
    microphone.Set(settings);
    ASSERT_TRUE(microphone.TurnOn());
    ASSERT_TRUE(microphone.On());
    // The wait covers the two seconds of input and also the tail the virtual stream runs on for,
    // so the late repeats are in the file before it is compared.
    const std::int64_t total =
        std::int64_t(mic.size()) + std::int64_t(VirtualMicStream::kTailSeconds * kRate);
    ASSERT_TRUE(WaitForFrames(*microphone.Stream(), total));
    EXPECT_EQ(microphone.Stream()->Dropouts(), 0u);
    EXPECT_NEAR(microphone.TakeLevel(), 16000 / 32768.0f, 1e-6);
    microphone.TurnOff();

    const ParsedWav wav = ParseWav(ReadFileBytes(dir.Path("monitor.wav")));
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(ReadU16(wav.fmt, 2), 1);
    EXPECT_EQ(ReadU32(wav.fmt, 4), kRate);
    const std::vector<std::int16_t> heard = Samples(wav);
    ASSERT_GE(heard.size(), std::size_t(total));
    // A fifth of a second is the 200 ms set above: 9600 frames.
    const std::size_t delay = kRate / 5;
    std::vector<int> expected(heard.size(), 0);
    // Builds the expected sound by halving each click every 9600 frames until it falls below one
    // step. The sum matters: the first click's fifth repeat, 16000 / 32 = 500, lands on frame
    // 48100 together with the second click, so -15500 is expected there.
    for (const auto& [at, height] : {std::pair{std::size_t(100), 16000}, {100 + kRate, -16000}}) {
        double level = height;
        for (std::size_t k = 0; at + k * delay < expected.size() && std::abs(level) >= 1; ++k) {
            expected[at + k * delay] += int(std::lround(level));
            level *= 0.5;
        }
    }
    // One step of tolerance allows for rounding, since the expected repeats are each rounded
    // before they are added.
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_NEAR(heard[i], expected[i], 1) << "frame " << i;
}

TEST(Microphone, AnInputThatCannotBeHadLeavesItOffAndSaysWhy) {
    TempDir dir;
    WriteFile(dir.Path("text.wav"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
    WriteFile(dir.Path("float.wav"),
              RiffWave({Chunk("fmt ", PcmFormat(1, kRate, 32, 3)), Chunk("data", Bytes(64, 0))}));
    // The two bad settings that name text.wav must report BadSetting and not BadFile, so a fault
    // in the setting takes precedence over one in the file. float.wav has a proper RIFF layout but
    // 32-bit float samples, which are refused as well.
    const struct {
        std::string setting;
        MicError error;
    } cases[] = {
        {"virtual", MicError::NoInput},
        {"unavailable", MicError::NoInput},
        {"virtual,mic=" + dir.Path("missing.wav"), MicError::NoInput},
        {"virtual,mic=" + dir.Path("text.wav"), MicError::BadFile},
        {"virtual,mic=" + dir.Path("float.wav"), MicError::BadFile},
        {"virtual,speed=fast,mic=" + dir.Path("text.wav"), MicError::BadSetting},
        {"virtualmic=" + dir.Path("text.wav"), MicError::BadSetting},
        {"virtual,mic=loopback,mic-latency=soon", MicError::BadSetting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        AudioSetting setting(c.setting);
        Microphone microphone;
        const MicResult result = microphone.TurnOn();
        EXPECT_EQ(result.error, c.error);
        EXPECT_STRNE(result.reason, "");
        EXPECT_FALSE(microphone.On());
        EXPECT_EQ(microphone.Stream(), nullptr);
    }
}

TEST(Microphone, TheSongsDeviceTakesTheMicrophonesSetting) {
    TempDir dir;
    // mic.wav is never created here, and the output must open all the same. The record path comes
    // last and contains a comma, which has to be kept as part of the file name.
    AudioSetting setting("virtual,speed=0,mic=" + dir.Path("mic.wav") +
                         ",monitor=" + dir.Path("m.wav") + ",record=" + dir.Path("song,1.wav"));
    NoReports reports;
    std::unique_ptr<SoundOutput> output;
    const OutputResult opened = SoundOutput::Open(SoundFormat{}, reports, output);
    EXPECT_TRUE(opened) << opened.reason;
    if (output)
        output->Close();
    EXPECT_TRUE(std::filesystem::exists(dir.Path("song,1.wav")));
}

TEST(Microphone, TheLoopbackMicrophoneHearsTheSongALatencyLaterAndNotItself) {
    TempDir dir;
    AudioSetting setting("virtual,speed=0,mic=loopback,mic-latency=100,monitor=" +
                         dir.Path("monitor.wav"));
    Microphone microphone;
    // Without repeats and with the gate off the monitor should equal the input, which is what lets
    // the last loop compare exactly.
    VoiceSettings plain;
    plain.echoFeedbackPercent = 0;
    plain.gateThresholdDb = NoiseGate::kOffDb;
    microphone.Set(plain);
    ASSERT_TRUE(microphone.TurnOn());
    ASSERT_EQ(microphone.Stream()->Rate(), VirtualMicStream::kLoopbackRate);

    // A song of a second with one click at 0.25 s, both channels.
    NoReports reports;
    std::unique_ptr<SoundOutput> output;
    ASSERT_TRUE(SoundOutput::Open(SoundFormat{}, reports, output));
    std::vector<std::int16_t> song(2 * 44100, 0);
    // Samples are interleaved, so frame 11025 (0.25 s at 44100) is at indexes 22050 and 22051.
    // Equal channels make the expected mono click 12000 too.
    song[2 * 11025] = song[2 * 11025 + 1] = 12000;
    SoundBlock block;
    // The block holds a pointer to the samples, so song is kept alive until after the output is
    // closed.
    block.data = reinterpret_cast<const std::uint8_t*>(song.data());
    block.bytes = std::uint32_t(song.size() * 2);
    ASSERT_TRUE(output->Write(&block));
    const std::int64_t latency = 4410; // 100 ms
    // Latency and song make 48510 frames, which is no multiple of 128. The slack lets the wait end
    // on whole blocks: 378 blocks of 128 are 48384 frames, just over the 48382 asked for.
    ASSERT_TRUE(WaitForFrames(*microphone.Stream(), latency + 44100 - 128));
    microphone.TurnOff();
    output->Close();

    const std::vector<std::int16_t> heard =
        Samples(ParseWav(ReadFileBytes(dir.Path("monitor.wav"))));
    ASSERT_GE(heard.size(), std::size_t(latency + 44100 - 128));
    // The click is due at frame 4410 + 11025 = 15435. Any other nonzero frame fails, including a
    // second click from the monitor being heard again.
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], i == std::size_t(latency + 11025) ? 12000 : 0) << "frame " << i;
}
