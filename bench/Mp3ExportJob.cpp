#include "Mp3ExportJob.h"

#include "CPlayFileThread.h"

#include <cstdlib>
#include <filesystem>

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
    CPlayFileThread engine;
    if (!engine.OpenMp3Source(source))
        return false;
    if (!engine.CreateOutputFile(out)) {
        engine.CloseMp3Source();
        return false;
    }
    // The save command's settings: the centre cancel always on, the main window's
    // starting extra bass, bass window and volume.
    engine.SetBassOn(effect ? 1 : 0);
    engine.SetBassWindow(500);
    engine.m_settings.bCancelOn = effect ? TRUE : FALSE;
    engine.m_settings.bVolumeOn = effect ? TRUE : FALSE;
    engine.m_settings.fVolume = 2.0f;
    engine.m_bExportRun = TRUE;
    const BOOL ok = engine.ExportMp3();
    engine.CloseMp3Source();
    return ok == TRUE;
}
