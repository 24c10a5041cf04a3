// CPU time per second of audio while the engine plays a file, and the time from Play
// to the first played block. Plays through the device that KARAPHON_AUDIO names
// (virtual,speed=0 when unset, so the figure is the engine's own work, not waiting):
//
//   karaphon-playbench [--effect-off] [--spectral] [--key N] [--tempo P] [--repeat N] FILE...
//
// --key N plays with the key moved N semitones (the pitch shifter in the block path),
// --tempo P at P percent of the song's tempo (the audio played is then 100/P of it).
//
// Prints one line per file: audio seconds, CPU seconds, CPU as a share of real time
// (CPU seconds per second of audio), Play's own duration, and Play to the first
// UM_POSITION. WAV and MP3 files are told apart by their last three characters; an
// MP3's audio seconds are its file size over its bit rate.
#include "engine/EngineNotifications.h"
#include "engine/PlayFileThread.h"
#include "media/OpenAudioSource.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

double Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Counts the engine's notifications and notes when the first position came.
class BenchUi final : public EngineNotifications {
public:
    void OnPosition(std::uint16_t, std::uint16_t, std::int64_t) override {
        if (positions.fetch_add(1) == 0)
            firstPosition.store(Now(CLOCK_MONOTONIC));
    }
    void OnPlayEnd(std::uint32_t) override { ends.fetch_add(1); }
    void OnDecoderHelp() override {}

    std::atomic<unsigned> positions{0};
    std::atomic<unsigned> ends{0};
    std::atomic<double> firstPosition{0};
};

} // namespace

int main(int argc, char** argv) {
    bool effect = true;
    bool spectral = false;
    int repeat = 1;
    int key = 0;
    int tempo = 100;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--effect-off"))
            effect = false;
        else if (!std::strcmp(argv[i], "--spectral"))
            spectral = true;
        else if (!std::strcmp(argv[i], "--key") && i + 1 < argc)
            key = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--tempo") && i + 1 < argc)
            tempo = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: %s [--effect-off] [--spectral] [--key N] [--tempo P] [--repeat N] "
                     "FILE...\n",
                     argv[0]);
        return 2;
    }
    setenv("KARAPHON_AUDIO", "virtual,speed=0", 0);
    BenchUi ui;
    int status = 0;
    std::printf("%-28s %8s %8s %10s %10s %12s\n", "file", "audio s", "cpu s", "cpu/real", "Play ms",
                "1st block ms");
    for (const std::string& file : files) {
        BassHistory history;
        PlayFileThread engine(history);
        engine.SetNotifications(&ui);
        std::unique_ptr<AudioSource> source;
        if (!OpenAudioSource(file, SourceUse::Playback, source) ||
            !engine.Open(std::move(source))) {
            std::fprintf(stderr, "%s: could not be opened for playing\n", file.c_str());
            status = 1;
            continue;
        }
        // The start-up settings; with the effect on, the playing window's volume too.
        FilterParams settings = StartupSaveSettings();
        settings.cancelOn = effect;
        settings.volumeOn = effect;
        settings.method = spectral ? 1 : 0;
        engine.AssignSettings(settings);
        engine.SetKey(key); // sets the shifter up, as the window's first key press does
        engine.SetTempo(tempo);
        double cpu = 0, playMs = 0, firstMs = 0;
        for (int r = 0; r < repeat; ++r) {
            ui.positions = 0;
            const unsigned ends = ui.ends;
            const double cpu0 = Now(CLOCK_PROCESS_CPUTIME_ID);
            const double t0 = Now(CLOCK_MONOTONIC);
            engine.Play();
            const double t1 = Now(CLOCK_MONOTONIC);
            while (ui.ends == ends)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cpu += Now(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
            playMs += (t1 - t0) * 1e3;
            firstMs += (ui.firstPosition.load() - t0) * 1e3;
        }
        const double audio =
            engine.GetLength() / engine.GetBytesPerSecond() * repeat * 100 / engine.GetTempo();
        std::printf("%-28s %8.1f %8.3f %9.3f%% %10.3f %12.3f\n",
                    file.substr(file.find_last_of('/') + 1).c_str(), audio, cpu,
                    100.0 * cpu / audio, playMs / repeat, firstMs / repeat);
        engine.CloseIfOpen();
    }
    return status;
}
