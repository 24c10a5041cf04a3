// Opens arbitrary bytes as an MP3 source and exports them, as the save command would,
// then seeks to byte offsets taken from the input and converts a few blocks after
// each seek, as the window's seeks and the refills that follow them do. Everything
// runs on one thread, one call after the other, as the engine requires.
#include "BassRing.h"
#include "CPlayFileThread.h"
#include "FuzzHarness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A converted block is whole sample frames and fits the block buffers; anything else
// would reach the filter and the device as a torn frame or an overrun.
void CheckBlock(const CPlayFileThread& engine, unsigned length) {
    const unsigned frame = engine.OutFormat().nBlockAlign;
    if (length > engine.BufferSize() || (frame && length % frame != 0))
        std::abort();
}

// The offset of the k-th seek: two bytes from the end of the input, reaching a little
// past the end of the file.
unsigned SeekTarget(const std::uint8_t* data, std::size_t size, int k) {
    if (size < 2 * std::size_t(k + 1))
        return unsigned(k * 977);
    const std::size_t at = size - 2 * std::size_t(k + 1);
    const unsigned word = unsigned(data[at]) | unsigned(data[at + 1]) << 8;
    return unsigned(word % (size + 600));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzHarness h("mp3");
    if (!h.WriteInput(data, size))
        return 0;

    ClearBassRing();
    CPlayFileThread engine;
    engine.SetResourceModule(h.module);
    if (!engine.OpenMp3Source(h.in))
        return 0;
    if (engine.CreateOutputFile(h.out)) {
        engine.SetBassOn(size & 2 ? 1 : 0);
        engine.SetBassWindow(100 + 2 * int(size % 201));
        engine.m_settings.bCancelOn = TRUE;
        engine.m_settings.bVolumeOn = size & 1;
        engine.m_bExportRun = TRUE;
        engine.ExportMp3();
    }
    for (int k = 0; k < 3; ++k) {
        engine.SeekMp3(SeekTarget(data, size, k));
        for (int i = 0; i < 3; ++i) {
            long n = 0;
            const unsigned length = engine.ConvertMp3Block(i, &n);
            CheckBlock(engine, length);
            engine.ProcessDecodedBlock(i, length);
        }
    }
    engine.CloseMp3Source();
    engine.CloseIfOpen();
    return 0;
}
