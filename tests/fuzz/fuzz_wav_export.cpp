// Opens arbitrary bytes as a WAV source and exports them, as the save command would.
#include "BassRing.h"
#include "CPlayFileThread.h"
#include "FuzzHarness.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzHarness h("wav");
    if (!h.WriteInput(data, size))
        return 0;

    ClearBassRing();
    CPlayFileThread engine;
    engine.SetResourceModule(h.module);
    if (engine.OpenWavForExport(h.in) && engine.CreateOutputFile(h.out)) {
        engine.SetBassOn(1);
        engine.SetBassWindow(100 + 2 * int(size % 201));
        engine.m_settings.bCancelOn = TRUE;
        engine.m_settings.bVolumeOn = size & 1;
        engine.m_bExportRun = TRUE;
        engine.ExportWav();
    }
    engine.CloseIfOpen();
    return 0;
}
