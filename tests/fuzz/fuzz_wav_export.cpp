// Opens arbitrary bytes as a WAV source and exports them, as the save command would.
#include "engine/BassHistory.h"
#include "engine/SoundExport.h"
#include "media/WavSource.h"
#include "tests/fuzz/FuzzHarness.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzHarness h;
    if (!h.WriteInput(data, size))
        return 0;

    BassHistory history;
    WavSource wav;
    if (!wav.Open(h.in, WavSource::Geometry::Export))
        return 0;
    FilterParams settings = StartupSaveSettings();
    settings.bassWindow = 100 + 2 * int(size % 201);
    settings.volumeOn = size & 1;
    FuzzHarness::Monitor monitor;
    ExportFile(wav, h.in, h.out, settings, history, monitor);
    return 0;
}
