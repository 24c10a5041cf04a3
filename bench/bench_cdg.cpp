// CD+G graphics: replaying a whole song's packets, seeking backwards, and drawing one
// full frame of the view at 1080p into its window's backing store (the goal: well
// under 1 ms). Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "controls/CdgView.h"
#include "media/CdgDecoder.h"
#include "tests/support/CdgPackets.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Four minutes of packets, shaped like a song's.
const std::vector<std::uint8_t>& Song() {
    static const std::vector<std::uint8_t> bytes =
        cdgpackets::Stream(cdgpackets::SongLike(4 * 60 * 300, 15));
    return bytes;
}

void BM_ReplayWholeSong(benchmark::State& state) {
    for (auto _ : state) {
        CdgDecoder decoder;
        decoder.Load(Song());
        benchmark::DoNotOptimize(decoder.SeekToPacket(decoder.PacketCount()).Pixel(0, 0));
    }
    state.SetLabel("4 min, 72000 packets");
}
BENCHMARK(BM_ReplayWholeSong)->Unit(benchmark::kMillisecond);

// Seeks to random places, mostly backwards, once the song has been played through.
void BM_SeekAnywhere(benchmark::State& state) {
    CdgDecoder decoder;
    decoder.Load(Song());
    decoder.SeekToPacket(decoder.PacketCount());
    std::mt19937 rng(1);
    std::uniform_int_distribution<std::size_t> pick(0, decoder.PacketCount());
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.SeekToPacket(pick(rng)).Pixel(0, 0));
}
BENCHMARK(BM_SeekAnywhere)->Unit(benchmark::kMicrosecond);

void BM_DrawFrame(benchmark::State& state, QSize size) {
    CdgView view;
    view.resize(size);
    view.Load(Song());
    view.SetPacket(300 * 60);
    view.show();
    QApplication::processEvents();
    for (auto _ : state)
        view.repaint(); // every pixel of the picture and the bars
    state.SetLabel(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
}
BENCHMARK_CAPTURE(BM_DrawFrame, 1080p, QSize(1920, 1080))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DrawFrame, 4k, QSize(3840, 2160))->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
