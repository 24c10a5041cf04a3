// The song time the lyrics follow, from a device's played frames published by hand:
// a run from a seek's place, the wait for the device's reset, and a stop.
#include "engine/PlayedClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr unsigned kRate = 1000; // one frame a millisecond

TEST(PlayedClock, RunsFromThePlaceOfTheLastSeek) {
    PlayedFrames device;
    PlayedClock clock;
    EXPECT_EQ(clock.HeardFrame(0), 0); // no device yet
    clock.SetDevice(&device, kRate);
    device.Publish({300, 400, 0, 0, 7});

    // A seek to frame 5000 is announced before the device's reset: its place holds
    // until the device counts anew.
    clock.StartRun(5000, 8);
    EXPECT_EQ(clock.HeardFrame(0), 5000);
    device.Publish({0, 0, 0, 0, 8});
    EXPECT_EQ(clock.HeardFrame(0), 5000);
    device.Publish({250, 1000, 0, 0, 8});
    EXPECT_EQ(clock.HeardFrame(0), 5250);
    EXPECT_DOUBLE_EQ(clock.HeardMs(0), 5250);

    // Running on between the device's reports, paused not.
    device.Publish({250, 1400, 1'000'000'000, 1.0, 8});
    EXPECT_EQ(clock.HeardFrame(1'100'000'000), 5350);
    device.Publish({250, 1400, 1'000'000'000, 0, 8});
    EXPECT_EQ(clock.HeardFrame(1'100'000'000), 5250);

    // Stop: back to the start with the next reset.
    clock.StartRun(0, 9);
    EXPECT_EQ(clock.HeardFrame(0), 0);
}

// Marks of a tempo: the song moves at each mark's tempo from its device frame on; a
// mark at or before the last changes that one's tempo; a new run forgets them; the
// oldest go when there are too many, the latest still right.
TEST(PlayedClock, TempoMarksMapTheDevicesFramesToTheSongs) {
    PlayedFrames device;
    PlayedClock clock;
    clock.SetDevice(&device, kRate);
    device.Publish({0, 0, 0, 0, 1});
    clock.StartRun(1000, 1);
    clock.SetTempoFrom(0, 80);    // from the run's start
    clock.SetTempoFrom(500, 150); // song 1400 there
    clock.SetTempoFrom(400, 120); // before the last mark: it runs at 120 instead
    EXPECT_EQ(clock.Tempo(), 120);
    const struct {
        std::int64_t heard;
        double song;
    } cases[] = {{0, 1000}, {250, 1200}, {500, 1400}, {1500, 2600}};
    for (const auto& c : cases) {
        device.Publish({c.heard, 100000, 0, 0, 1});
        EXPECT_DOUBLE_EQ(clock.HeardFrame(0), c.song) << c.heard;
    }
    clock.StartRun(7000, 1);
    EXPECT_EQ(clock.Tempo(), 100);
    EXPECT_DOUBLE_EQ(clock.HeardFrame(0), 7000 + 1500);

    // A hundred changes, 100 frames apart, alternating 50 and 150: every 200 frames the
    // song moves 200 frames.
    clock.StartRun(0, 1);
    for (int i = 0; i < 100; ++i)
        clock.SetTempoFrom(100 * i, i % 2 ? 150 : 50);
    device.Publish({10000, 100000, 0, 0, 1});
    EXPECT_DOUBLE_EQ(clock.HeardFrame(0), 10000);
    device.Publish({9950, 100000, 0, 0, 1});
    EXPECT_DOUBLE_EQ(clock.HeardFrame(0), 9950 - 50 * 0.5);
}

TEST(PlayedClock, ReadersSeeWholePlaces) {
    PlayedFrames device;
    PlayedClock clock;
    clock.SetDevice(&device, kRate);
    device.Publish({0, 0, 0, 0, 1});
    std::atomic<bool> stop{false};
    std::thread engine([&] {
        for (std::int64_t i = 0; !stop.load(); ++i)
            clock.StartRun(i * 1000, 1);
    });
    for (int k = 0; k < 100000; ++k)
        ASSERT_EQ(std::int64_t(clock.HeardFrame(0)) % 1000, 0);
    stop.store(true);
    engine.join();
}

} // namespace
