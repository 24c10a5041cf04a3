// Arbitrary bytes as CD+G packets: the decoder plays them to the end, seeks back and
// forth, and every seek must give the screen of a plain replay from the start.
#include "media/CdgDecoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks how often screens are kept, so small inputs cross many.
    CdgDecoder decoder(8 + data[0] % 64);
    const std::uint8_t* packets = data + 1;
    decoder.Load(std::vector<std::uint8_t>(packets, data + size));
    const std::size_t n = decoder.PacketCount();

    // The seeks in a jumbled order; the replay visits them in order.
    std::vector<std::size_t> targets = {n / 2, n / 3 + 1, n, 1, n - n / 4, n / 5};
    for (std::size_t& t : targets)
        t = std::min(t, n);
    std::vector<std::size_t> sorted = targets;
    std::sort(sorted.begin(), sorted.end());
    std::vector<CdgScreen> want;
    CdgScreen replay;
    std::size_t done = 0;
    for (const std::size_t t : sorted) {
        for (; done < t; ++done)
            replay.Apply(packets + done * CdgScreen::kPacketSize);
        want.push_back(replay);
    }
    decoder.SeekToPacket(n + 1);
    for (const std::size_t t : targets) {
        const std::size_t i =
            std::size_t(std::lower_bound(sorted.begin(), sorted.end(), t) - sorted.begin());
        if (!(decoder.SeekToPacket(t) == want[i]))
            __builtin_trap();
    }
    const CdgScreen& end = decoder.SeekToPacket(n + 7);
    if (!(end == replay))
        __builtin_trap();

    // The window stays inside the memory, and every colour reads.
    if (end.HorizontalOffset() < 0 || end.HorizontalOffset() > 5 || end.VerticalOffset() < 0 ||
        end.VerticalOffset() > 11)
        __builtin_trap();
    std::uint32_t sum = end.WindowPixel(CdgScreen::kWindowWidth - 1, CdgScreen::kWindowHeight - 1) +
                        end.DisplayPixel(0, 0) +
                        end.DisplayPixel(CdgScreen::kWidth - 1, CdgScreen::kHeight - 1);
    for (int i = 0; i < CdgScreen::kColours; ++i)
        sum += end.Argb(i);
    volatile std::uint32_t sink = sum;
    (void)sink;
    return 0;
}
