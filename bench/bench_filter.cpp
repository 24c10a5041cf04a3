// Throughput of the vocal filter on blocks of 17640 bytes (a tenth of a second of
// 44.1 kHz stereo), in frames per second. Each iteration copies the block in first, as
// the engine does when it moves a WAV block into its output buffer.
#include "engine/BassHistory.h"
#include "engine/VocalFilter.h"
#include "tests/support/WholeWindowFilter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr unsigned kBlockBytes = 17640;
constexpr unsigned kFrames = kBlockBytes / 4;

std::vector<std::int16_t> Noise() {
    std::mt19937 gen(42);
    std::vector<std::int16_t> b(2 * kFrames);
    for (auto& x : b)
        x = std::int16_t(gen());
    return b;
}

FilterParams Params(benchmark::State& state) {
    FilterParams p;
    p.bassWindow = int(state.range(0));
    p.cancelOn = true;
    p.volumeOn = state.range(1) ? true : false;
    p.volume = 2.0f;
    p.bassOn = 1;
    p.leftPanWeight = 50;
    p.rightPanWeight = 50;
    return p;
}

template <class Filter> void Run(benchmark::State& state, Filter filter) {
    const auto in = Noise();
    std::vector<std::int16_t> out(2 * kFrames), centre(2 * kFrames), bass(2 * kFrames);
    const FilterParams p = Params(state);
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), out.begin());
        filter(p, out.data(), centre.data(), bass.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kFrames);
}

void BM_Filter(benchmark::State& state) {
    BassHistory history;
    Run(state, [&history](const FilterParams& p, std::int16_t* out, std::int16_t* centre,
                          std::int16_t* bass) {
        VocalFilter::Process(p, history, out, centre, bass, kFrames);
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
    Run(state, [kernel, &history](const FilterParams& p, std::int16_t* out, std::int16_t* centre,
                                  std::int16_t* bass) {
        VocalFilter::Process(p, history, out, centre, bass, kFrames, kernel);
    });
}

void BM_WholeWindow(benchmark::State& state) {
    WholeWindowFilter ref;
    // The plain filter works on bytes.
    const auto bytes = [](std::int16_t* s) { return reinterpret_cast<std::uint8_t*>(s); };
    Run(state, [&ref, bytes](const FilterParams& p, std::int16_t* out, std::int16_t* centre,
                             std::int16_t* bass) {
        ref.Process(p, bytes(out), bytes(centre), bytes(bass), kBlockBytes);
    });
}

// Arguments: bass window, volume stage on.
BENCHMARK(BM_Filter)->ArgsProduct({{100, 500}, {0, 1}})->ArgNames({"window", "volume"});
BENCHMARK(BM_FilterKernel)
    ->ArgsProduct({{100, 500}, {0, 1}, {0, 1, 2}})
    ->ArgNames({"window", "volume", "kernel"});
BENCHMARK(BM_WholeWindow)->ArgsProduct({{100, 500}, {0, 1}})->ArgNames({"window", "volume"});

} // namespace
