// A zipped song played by the engine through the virtual device: what is heard is
// what the bare MP3 inside gives.
#include "app/core/PlayerMessages.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct ZipPlayback : EngineFixture {
    std::vector<std::int16_t> Play(const std::string& path) {
        UseDevice("virtual,speed=0,record=" + NewRecording());
        const Result opened = engine->OpenFile(path);
        EXPECT_TRUE(opened) << opened.reason;
        if (!opened)
            return {};
        SwitchEffectOn(*engine);
        history.Clear(); // each play from an empty bass history, as a fresh player
        const std::size_t ends = Count(UM_PLAY_END);
        engine->Play();
        EXPECT_TRUE(WaitFor([&] { return Count(UM_PLAY_END) > ends; }, std::chrono::seconds(60)));
        EXPECT_TRUE(WaitFor([&] { return engine->BlocksReturned() == engine->BlocksWritten(); },
                            std::chrono::seconds(60)));
        return Recorded();
    }
};

TEST_F(ZipPlayback, PlaysTheSameSoundAsTheMp3Inside) {
    const std::string mp3 = dir.Path("Song.mp3");
    ASSERT_EQ(std::system(("cd '" + dir.Dir().string() +
                           "' && sox -n -r 44100 -c 2 t.wav synth 2 sine 440 sine 550 2>/dev/null"
                           " && lame --quiet t.wav Song.mp3 && zip -q -X song.zip Song.mp3")
                              .c_str()),
              0);
    const auto bare = Play(mp3);
    const auto zipped = Play(dir.Path("song.zip"));
    EXPECT_GT(bare.size(), 2u * 44100);
    EXPECT_EQ(zipped, bare);
}

} // namespace
