// Opens arbitrary bytes as an MP3 source and exports them, as the save command would,
// then seeks to byte offsets taken from the input and reads a few blocks after each
// seek, as the window's seeks and the refills that follow them do, and the time of
// each place, as the lyrics take it. Everything runs on
// one thread, one call after the other, as the engine requires.
#include "engine/BassHistory.h"
#include "engine/SoundExport.h"
#include "engine/VocalFilter.h"
#include "media/Mp3Source.h"
#include "tests/fuzz/FuzzHarness.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A block is whole sample frames and fits the block buffers; anything else would
// reach the filter and the device as a torn frame or an overrun.
void CheckBlock(const AudioSource& source, const BlockRead& block) {
    const unsigned frame = source.Format().FrameBytes();
    if (block.bytes > source.BlockSize() || (frame && block.bytes % frame != 0))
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
    static FuzzHarness h;
    if (!h.WriteInput(data, size))
        return 0;

    BassHistory history;
    Mp3Source mp3;
    if (!mp3.Open(h.in))
        return 0;
    FilterParams settings = StartupSaveSettings();
    settings.bassOn = size & 2 ? 1 : 0;
    settings.bassWindow = 100 + 2 * int(size % 201);
    settings.volumeOn = size & 1;
    FuzzHarness::Monitor monitor;
    ExportFile(mp3, h.in, h.out, settings, history, monitor);

    const unsigned blockSize = mp3.BlockSize();
    auto buffers = std::make_unique<std::uint8_t[]>(3 * std::size_t(blockSize));
    for (int k = 0; k < 3; ++k) {
        // The time of the place, as the lyrics ask it after every seek.
        if (mp3.FramesAt(mp3.Seek(SeekTarget(data, size, k))) < 0)
            std::abort();
        for (int i = 0; i < 3; ++i) {
            const BlockRead block = mp3.ReadBlock(buffers.get());
            CheckBlock(mp3, block);
            auto* words = reinterpret_cast<std::int16_t*>(buffers.get());
            VocalFilter::Process(settings, history, words, words + blockSize / 2, words + blockSize,
                                 block.bytes / 4);
        }
    }
    return 0;
}
