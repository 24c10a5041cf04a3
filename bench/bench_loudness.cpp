// The loudness measurement on the 10-minute 128 kbit/s MP3: the meter (decode, EBU
// R128 integrated loudness and true peak), and decoding alone for comparison. The
// figure is "realtime": seconds of sound measured per second of one core.
#include "bench/Mp3ExportJob.h"
#include "media/LoudnessMeter.h"
#include "media/Mp3Source.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr double kSeconds = 600; // the input's length

std::string Input() {
    static const std::string path = BenchInputMp3(KARAPHON_BENCH_DATA);
    return path;
}

void MeasureMp3(benchmark::State& state) {
    const std::string in = Input();
    if (in.empty()) {
        state.SkipWithError("cannot make the input (sox and lame are needed)");
        return;
    }
    for (auto _ : state) {
        LoudnessFigures figures;
        if (!LoudnessMeter::MeasureFile(in, figures)) {
            state.SkipWithError("measurement failed");
            break;
        }
        benchmark::DoNotOptimize(figures);
    }
    state.counters["realtime"] =
        benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void DecodeMp3(benchmark::State& state) {
    const std::string in = Input();
    for (auto _ : state) {
        Mp3Source mp3;
        if (in.empty() || !mp3.Open(in)) {
            state.SkipWithError("cannot open the input");
            break;
        }
        std::vector<std::uint8_t> block(mp3.BlockSize());
        for (BlockRead read; !(read = mp3.ReadBlock(block.data())).last;)
            benchmark::DoNotOptimize(block.data());
    }
    state.counters["realtime"] =
        benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// Per core: CPU time, one thread.
BENCHMARK(MeasureMp3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(DecodeMp3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
