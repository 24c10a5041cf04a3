// Several exports at once in one process, as karaphon-cook -j runs them: each with its
// own engine and bass history, so the outputs are those of one export after another.
// Also run under ThreadSanitizer with the other thread tests.
#include "cli/ConsoleUi.h"
#include "cli/Cook.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

Bytes Song(int seed, double seconds) {
    const int frames = int(seconds * 44100);
    std::vector<std::int16_t> s;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        const double voice = 6000 * std::sin(2 * M_PI * (300 + 40 * seed) * t);
        const double side = 4000 * std::sin(2 * M_PI * (90 + 7 * seed) * t);
        s.push_back(std::int16_t(voice + side));
        s.push_back(std::int16_t(voice - side));
    }
    return Wav16(s);
}

TEST(CookJobs, ExportsAtOnceWriteWhatExportsOneAfterAnotherWrite) {
    TempDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 6; ++i) {
        inputs.push_back(dir.Path("s" + std::to_string(i) + ".wav"));
        WriteFile(inputs.back(), Song(i, 0.3 + 0.2 * (i % 3)));
    }
    for (int method : {0, 1}) {
        for (int key : {0, 2}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " key " << key);
            CookOptions::Settings settings;
            settings.method = method;
            settings.key = key;
            std::vector<Bytes> serial;
            for (int jobs : {1, 4}) {
                std::FILE* listing = std::tmpfile();
                ASSERT_NE(listing, nullptr);
                ConsoleUi ui(false);
                Cook cook(settings, ui, /*quiet=*/false, listing, jobs);
                EXPECT_EQ(cook.Run(inputs, ""), 0);
                std::fclose(listing);
                for (std::size_t i = 0; i < inputs.size(); ++i) {
                    const Bytes out = ReadFileBytes(Cook::DefaultOutputName(inputs[i]));
                    if (jobs == 1)
                        serial.push_back(out);
                    else
                        EXPECT_EQ(out, serial[i]) << inputs[i];
                }
            }
        }
    }
}

} // namespace

// The interrupt flag is written by the signal handler and read by every export's
// thread at once (ThreadSanitizer checks that this is defined).
TEST(CookJobs, ASignalReachesEveryExportsThread) {
    ConsoleUi::CatchInterrupts();
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ConsoleUi::ClearInterrupt();
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i)
            workers.emplace_back([] {
                while (!ConsoleUi::Interrupted())
                    std::this_thread::yield();
            });
        std::raise(signal);
        for (std::thread& t : workers)
            t.join();
        EXPECT_TRUE(ConsoleUi::Interrupted());
    }
    ConsoleUi::ClearInterrupt();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
}
