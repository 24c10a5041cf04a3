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
