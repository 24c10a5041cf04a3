// The key change's block path allocates nothing once the shifter is open: every
// allocation function of the C library is counted while blocks are shifted, the key
// changes, the shifter resets and flushes, and while the tempo changes. A program of
// its own, since it replaces malloc for the whole process (and so is not built with
// the sanitizers, which replace it themselves).
#include "engine/PitchShifter.h"
#include "tests/support/CountingMalloc.h"
#include "tests/support/ToneAnalysis.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Shifts seconds of a tone in blocks, changing the key every half second, resetting
// once and flushing at the end; returns the allocations made meanwhile.
long AllocationsWhileShifting(unsigned rate, unsigned channels, std::size_t block) {
    PitchShifter shifter;
    if (!shifter.Open(rate, channels, block, 2))
        return -1;
    const auto in = Tone(440.0, 6.0, rate, channels);
    auto out = in;
    const int keys[] = {2, -3, 0, 12, -12, 5, -1, 7, -7, 1, 0, 4};
    StartCountingAllocations();
    std::size_t change = 0;
    const std::size_t frames = in.size() / channels;
    for (std::size_t at = 0; at < frames; at += block) {
        if (at >= change * rate / 2 && change < std::size(keys))
            shifter.SetSemitones(keys[change++]);
        if (at >= frames / 2 && at < frames / 2 + block)
            shifter.Reset();
        const std::size_t n = std::min(block, frames - at);
        shifter.Process(in.data() + at * channels, out.data() + at * channels, n);
    }
    while (shifter.Flush(out.data(), block) > 0) {
    }
    return StopCountingAllocations();
}

// The same through the tempo's path: the tempo and the key changed every half second
// between the ends, the output taken as it is ready.
long AllocationsWhileStretching(unsigned rate, unsigned channels, std::size_t block) {
    PitchShifter shifter;
    if (!shifter.Open(rate, channels, block, 2, PitchShifter::Timing::Aligned, 80))
        return -1;
    const auto in = Tone(440.0, 6.0, rate, channels);
    std::vector<std::int16_t> out(block * channels);
    const int tempos[] = {80, 150, 50, 100, 125, 55, 95, 145, 70, 100, 60, 135};
    StartCountingAllocations();
    std::size_t change = 0;
    const std::size_t frames = in.size() / channels;
    for (std::size_t at = 0; at < frames; at += block) {
        if (at >= change * rate / 2 && change < std::size(tempos)) {
            shifter.SetSemitones(change % 2 ? -5 : 3);
            shifter.SetTempo(tempos[change++]);
        }
        shifter.Put(in.data() + at * channels, std::min(block, frames - at));
        while (shifter.Get(out.data(), block) > 0) {
        }
    }
    while (shifter.Flush(out.data(), block) > 0) {
    }
    return StopCountingAllocations();
}

} // namespace

int main() {
    struct Case {
        unsigned rate, channels;
        std::size_t block;
    };
    int failed = 0;
    for (const Case c : {Case{44100, 2, 256}, Case{48000, 2, 1152}, Case{22050, 1, 1152},
                         Case{8000, 2, 4608}, Case{384000, 2, 1024}}) {
        const long n = AllocationsWhileShifting(c.rate, c.channels, c.block);
        const long stretching = AllocationsWhileStretching(c.rate, c.channels, c.block);
        std::printf("%u Hz, %u channel(s), blocks of %zu: %ld allocations, %ld at tempos\n", c.rate,
                    c.channels, c.block, n, stretching);
        if (n != 0 || stretching != 0)
            failed = 1;
    }
    return failed;
}
