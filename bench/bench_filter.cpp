// Throughput of the vocal filter on blocks of 17640 bytes (a tenth of a second of
// 44.1 kHz stereo), in frames per second. Each iteration copies the block in first, as
// the engine does when it moves a WAV block into its output buffer.
#include "engine/BassHistory.h"
#include "engine/VocalFilter.h"
#include "tests/support/WholeWindowFilter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr unsigned kBlockBytes = 17640;

std::vector<std::uint8_t> Noise() {
    std::mt19937 gen(42);
    std::vector<std::uint8_t> b(kBlockBytes);
    for (auto& x : b)
        x = std::uint8_t(gen());
    return b;
}

FilterParams Params(benchmark::State& state) {
    FilterParams p;
    p.nBassWindow = int(state.range(0));
    p.bCancelOn = true;
    p.bVolumeOn = state.range(1) ? true : false;
    p.fVolume = 2.0f;
    p.nBassOn = 1;
    p.nLeftPanWeight = 50;
    p.nRightPanWeight = 50;
    return p;
}

template <class Filter> void Run(benchmark::State& state, Filter filter) {
    const auto in = Noise();
    std::vector<std::uint8_t> out(kBlockBytes), centre(kBlockBytes), bass(kBlockBytes);
    const FilterParams p = Params(state);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), kBlockBytes);
        filter(p, out.data(), centre.data(), bass.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * (kBlockBytes / 4));
}

void BM_Filter(benchmark::State& state) {
    BassHistory history;
    Run(state, [&history](const FilterParams& p, std::uint8_t* out, std::uint8_t* centre,
                          std::uint8_t* bass) {
        VocalFilter::Process(p, history, out, centre, bass, kBlockBytes);
    });
}

// Each implementation of the filter's loops by itself (0 portable, 1 SSE2, 2 AVX2).
void BM_FilterKernel(benchmark::State& state) {
    const auto kernel = VocalFilter::Kernel(state.range(2));
    if (!VocalFilter::KernelSupported(kernel)) {
        state.SkipWithError("not supported on this machine");
        return;
    }
    BassHistory history;
    Run(state, [kernel, &history](const FilterParams& p, std::uint8_t* out, std::uint8_t* centre,
                                  std::uint8_t* bass) {
        VocalFilter::Process(p, history, out, centre, bass, kBlockBytes, kernel);
    });
}

void BM_WholeWindow(benchmark::State& state) {
    WholeWindowFilter ref;
    Run(state, [&ref](const FilterParams& p, std::uint8_t* out, std::uint8_t* centre,
                      std::uint8_t* bass) { ref.Process(p, out, centre, bass, kBlockBytes); });
}

// Arguments: bass window, volume stage on.
BENCHMARK(BM_Filter)->ArgsProduct({{100, 500}, {0, 1}})->ArgNames({"window", "volume"});
BENCHMARK(BM_FilterKernel)
    ->ArgsProduct({{100, 500}, {0, 1}, {0, 1, 2}})
    ->ArgNames({"window", "volume", "kernel"});
BENCHMARK(BM_WholeWindow)->ArgsProduct({{100, 500}, {0, 1}})->ArgNames({"window", "volume"});

} // namespace
