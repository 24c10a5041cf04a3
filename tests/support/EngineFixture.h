#pragma once
// The fixture of the engine's playback tests: an engine playing through the output
// device a test chooses (the virtual one, recording into the test's folder, unless it
// chooses another), with the window's notifications recorded.
#include "app/core/WindowNotifications.h"
#include "engine/BassHistory.h"
#include "engine/PlayFileThread.h"
#include "tests/support/PlaybackSupport.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct EngineFixture : ::testing::Test {
    RecordingUi ui;
    WindowNotifications notify;
    TempDir dir;
    std::string recording = dir.Path("played.wav");
    // A file of its own for each device set up: the device adds to one recording for
    // as long as the process runs.
    int recordings = 0;
    std::string NewRecording() {
        return recording = dir.Path("played" + std::to_string(++recordings) + ".wav");
    }
    std::unique_ptr<ScopedAudio> audio;
    BassHistory history;
    std::unique_ptr<PlayFileThread> engine;

    void SetUp() override { UseDevice("virtual,speed=0,record=" + NewRecording()); }
    void TearDown() override { engine.reset(); }
    // A new engine on the device KARAPHON_AUDIO=setting names.
    void UseDevice(const std::string& setting) {
        engine.reset();
        audio.reset();
        audio = std::make_unique<ScopedAudio>(setting);
        engine = std::make_unique<PlayFileThread>(history);
        engine->SetNotifications(&notify);
    }
    // How many times the engine has posted message to the window.
    std::size_t Count(unsigned message) const { return ui.PostsOf(message).size(); }
    // Closes the device, which finishes the recording, and returns what it played.
    std::vector<std::int16_t> Recorded() {
        engine->CloseIfOpen();
        const ParsedWav wav = ParseWav(ReadFileBytes(recording));
        EXPECT_TRUE(wav.ok);
        return Samples16(wav.data);
    }
};
