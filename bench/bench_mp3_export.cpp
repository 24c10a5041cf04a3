// The MP3 export through the engine on a 10-minute 128 kbit/s file, with the filter
// on (as the save command runs it) and passing the sound through (decoding and
// writing alone).
#include "bench/Mp3ExportJob.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

std::string Input() {
    static const std::string path = BenchInputMp3(KARAPHON_BENCH_DATA);
    return path;
}

void ExportMp3(benchmark::State& state) {
    const std::string in = Input();
    if (in.empty()) {
        state.SkipWithError("cannot make the input (sox and lame are needed)");
        return;
    }
    const std::string out =
        (std::filesystem::temp_directory_path() / "karaphon-bench-mp3.wav").string();
    const bool effect = state.range(0) != 0;
    for (auto _ : state) {
        if (!ExportMp3File(in, out, effect)) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(in)));
    std::remove(out.c_str());
}

} // namespace

BENCHMARK(ExportMp3)
    ->ArgName("effect")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
