#include "bench/Mp3ExportJob.h"

#include "engine/SoundExport.h"
#include "media/Mp3Source.h"

#include <cstdlib>
#include <filesystem>

namespace {

class NoMonitor final : public ExportMonitor {
public:
    void OnExportProgress(int) override {}
    bool ExportCancelled() override { return false; }
};

} // namespace

std::string BenchInputMp3(const std::string& dir) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(dir) / "tone-10min-128k.mp3";
    if (fs::exists(path))
        return path.string();
    fs::create_directories(dir);
    const fs::path partial = fs::path(dir) / "tone-10min-128k.part.mp3";
    // Different sound in each channel, so that the centre estimate has work to do.
    const std::string command =
        "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 600 pinknoise sine 220-880 gain -6 "
        "2>/dev/null | lame --quiet -b 128 -m j - '" +
        partial.string() + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    fs::rename(partial, path);
    return path.string();
}

bool ExportMp3File(const std::string& source, const std::string& out, bool effect) {
    Mp3Source mp3;
    if (!mp3.Open(source))
        return false;
    // The Save command's settings after start-up, with the volume stage of the playing
    // window on top; or nothing but the decoded sound.
    FilterParams settings = StartupSaveSettings();
    settings.cancelOn = effect ? true : false;
    settings.volumeOn = effect ? true : false;
    settings.bassOn = effect ? 1 : 0;
    NoMonitor monitor;
    BassHistory history;
    return bool(ExportFile(mp3, source, out, settings, history, monitor));
}
