// The voice removal's block path allocates nothing once it is open: every allocation
// function of the C library is counted while blocks go through both methods at several
// voice levels, switching between them, resetting, and through the spectral stage with
// the voice's room taken out. A program of its own, since it replaces malloc for the
// whole process (and so is not built with the sanitizers, which replace it themselves).
#include "engine/BassHistory.h"
#include "engine/StftCanceller.h"
#include "engine/VoiceRemover.h"
#include "tests/support/CountingMalloc.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kBlockBytes = 17640;

// The filter's blocks are 16-bit samples.
std::int16_t* Words(std::uint8_t* p) {
    return reinterpret_cast<std::int16_t*>(p);
}

std::vector<std::uint8_t> Song(unsigned frames) {
    std::vector<std::uint8_t> b(4 * std::size_t(frames));
    for (unsigned i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const auto l = std::int16_t(
            std::lround(8000 * std::sin(2 * M_PI * 330 * t) + 5000 * std::sin(2 * M_PI * 440 * t)));
        const auto r = std::int16_t(std::lround(5000 * std::sin(2 * M_PI * 440 * t)));
        std::memcpy(&b[4 * i], &l, 2);
        std::memcpy(&b[4 * i + 2], &r, 2);
    }
    return b;
}

long AllocationsWhileRemoving(unsigned channels) {
    VoiceRemover vr;
    if (!vr.Open(kRate, channels, kBlockBytes / 2))
        return -1;
    auto song = Song(40 * kBlockBytes / 4);
    std::vector<std::uint8_t> centre(kBlockBytes), bass(kBlockBytes);
    BassHistory history;
    const int levels[] = {100, 50, 0, 100, 30};
    StartCountingAllocations();
    for (unsigned o = 0, k = 0; o < song.size(); o += kBlockBytes, ++k) {
        FilterParams p;
        p.cancelOn = true;
        p.volumeOn = k % 3 == 0;
        p.bassOn = 1;
        p.bassWindow = 500;
        p.method = (k / 4) % 2;
        p.voiceLevel = levels[k % 5];
        if (k == 20)
            vr.Reset();
        vr.Process(p, history, Words(song.data() + o), Words(centre.data()), Words(bass.data()),
                   kBlockBytes / 2);
    }
    return StopCountingAllocations();
}

long AllocationsInTheRoom() {
    StftCanceller sc;
    StftCanceller::Tuning t;
    t.room = true;
    if (!sc.Open(kRate, t))
        return -1;
    auto song = Song(10 * kRate);
    auto* s = reinterpret_cast<std::int16_t*>(song.data());
    StftCanceller::Params p;
    StartCountingAllocations();
    for (std::size_t f = 0; f < song.size() / 4; f += 1024) {
        p.strength = f % 3 == 0 ? 0.5f : 1.0f;
        sc.Process(p, s + 2 * f, s + 2 * f,
                   unsigned(std::min<std::size_t>(1024, song.size() / 4 - f)));
    }
    sc.Reset();
    return StopCountingAllocations();
}

} // namespace

int main() {
    int failed = 0;
    for (unsigned channels : {1u, 2u}) {
        const long n = AllocationsWhileRemoving(channels);
        std::printf("voice removal, %u channel(s): %ld allocations\n", channels, n);
        failed |= n != 0;
    }
    const long room = AllocationsInTheRoom();
    std::printf("spectral stage with the room: %ld allocations\n", room);
    failed |= room != 0;
    return failed;
}
