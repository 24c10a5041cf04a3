// The export path without the filter: block reads from the WAV source, the widening
// copy and the appends to the output file, as the export runs them. Whatever this
// costs the export pays on top of the filter.
#include "engine/SoundExport.h"
#include "media/WavSource.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

void PutU32(std::FILE* f, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        std::fputc(int(v >> (8 * i) & 0xFF), f);
}

// 60 s of 44100 Hz 16-bit stereo noise with a canonical 44-byte header.
std::string MakeSource(const fs::path& dir) {
    const std::string path = (dir / "source.wav").string();
    const std::uint32_t bytes = 60u * 44100u * 4u;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const unsigned char fmt[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    std::fputs("RIFF", f);
    PutU32(f, 36 + bytes);
    std::fputs("WAVEfmt ", f);
    PutU32(f, 16);
    std::fwrite(fmt, 1, sizeof fmt, f);
    std::fputs("data", f);
    PutU32(f, bytes);
    std::vector<unsigned char> block(1 << 16);
    std::uint32_t r = 1;
    for (auto& b : block)
        b = static_cast<unsigned char>((r = r * 1664525u + 1013904223u) >> 24);
    for (std::uint32_t done = 0; done < bytes; done += std::uint32_t(block.size()))
        std::fwrite(block.data(), 1, std::min<std::size_t>(block.size(), bytes - done), f);
    std::fclose(f);
    return path;
}

class NoMonitor final : public ExportMonitor {
public:
    void OnExportProgress(int) override {}
    bool ExportCancelled() override { return false; }
};

void BM_ExportWithoutFilter(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("karaphon-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string source = MakeSource(dir);
    const std::string output = (dir / "out.wav").string();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        WavSource wav;
        if (!wav.Open(source, WavSource::Geometry::Export)) {
            state.SkipWithError("cannot open the source");
            break;
        }
        FilterParams settings; // both stages off
        bytes += wav.Length();
        NoMonitor monitor;
        BassHistory history;
        if (!ExportFile(wav, source, output, settings, history, monitor)) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.SetBytesProcessed(bytes);
    fs::remove_all(dir);
}
BENCHMARK(BM_ExportWithoutFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
