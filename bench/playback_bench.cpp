// CPU time per second of audio while the engine plays a file, and the time from Play
// to the first played block. Plays through the device that KARAPHON_AUDIO names
// (virtual,speed=0 when unset, so the figure is the engine's own work, not waiting):
//
//   karaphon-playbench [--effect-off] [--repeat N] FILE...
//
// Prints one line per file: audio seconds, CPU seconds, CPU as a share of real time
// (CPU seconds per second of audio), Play's own duration, and Play to the first
// UM_POSITION. WAV and MP3 files are told apart by their last three characters; an
// MP3's audio seconds are its file size over its bit rate.
#include "CPlayFileThread.h"
#include "EngineMessages.h"
#include "ResourceModule.h"
#include "UiServices.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

double Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Counts the engine's posts and notes when the first position came.
class BenchUi final : public UiServices {
public:
    int MessageBox(HWND, const std::string& text, const std::string& caption, UINT) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return IDOK;
    }
    int AppMessageBox(const std::string& text) override { return MessageBox(nullptr, text, "", 0); }
    BOOL PostMessage(HWND, UINT message, WPARAM, LPARAM) override {
        if (message == UM_POSITION && positions.fetch_add(1) == 0)
            firstPosition.store(Now(CLOCK_MONOTONIC));
        if (message == UM_PLAY_END)
            ends.fetch_add(1);
        return TRUE;
    }
    void SetTimer(HWND, UINT, UINT) override {}
    void PumpMessages() override {}
    HWND MainWindow() override { return this; }

    std::atomic<unsigned> positions{0};
    std::atomic<unsigned> ends{0};
    std::atomic<double> firstPosition{0};
};

} // namespace

int main(int argc, char** argv) {
    bool effect = true;
    int repeat = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--effect-off"))
            effect = false;
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--effect-off] [--repeat N] FILE...\n", argv[0]);
        return 2;
    }
    setenv("KARAPHON_AUDIO", "virtual,speed=0", 0);
    BenchUi ui;
    SetUi(&ui);
    HINSTANCE module = ResourceModule::Load();
    int status = 0;
    std::printf("%-28s %8s %8s %10s %10s %12s\n", "file", "audio s", "cpu s", "cpu/real", "Play ms",
                "1st block ms");
    for (const std::string& file : files) {
        CPlayFileThread engine;
        engine.SetResourceModule(module);
        // The kind by the last three characters in any case, as the player tells it.
        std::string tail = file.size() >= 3 ? file.substr(file.size() - 3) : file;
        for (char& c : tail)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const bool mp3 = tail == "mp3";
        if (!(mp3 ? engine.OpenMp3(file) : engine.OpenWav(file))) {
            std::fprintf(stderr, "%s: could not be opened for playing\n", file.c_str());
            status = 1;
            continue;
        }
        engine.SetBassOn(1);
        engine.SetBassWindow(500);
        engine.m_settings.bCancelOn = effect;
        engine.m_settings.bVolumeOn = effect;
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
        const double audio = engine.GetLength() / engine.GetBytesPerSecond() * repeat;
        std::printf("%-28s %8.1f %8.3f %9.3f%% %10.3f %12.3f\n",
                    file.substr(file.find_last_of('/') + 1).c_str(), audio, cpu,
                    100.0 * cpu / audio, playMs / repeat, firstMs / repeat);
        engine.CloseIfOpen();
    }
    SetUi(nullptr);
    ResourceModule::Free(module);
    return status;
}
