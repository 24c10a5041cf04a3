// CPU time of the key change alone, per second of audio: a minute of a chord over a
// bass line with a click track, 44.1 kHz stereo unless told otherwise, shifted in the
// engine's block sizes. Also the time Open takes (it walks the stretcher through every
// key once) and the lag it settles on. With --tempo the song is stretched as the
// player does it, a block out at a time with as much read as that takes, and the cost
// is per second played (100/tempo seconds for each second of the song).
//
//   karaphon-pitchbench [--key N] [--tempo P] [--rate R] [--channels C] [--block FRAMES]
//                       [--seconds S]
//
// Goal: playback at most 10 % of one core with the key moved, and at tempo 80 with the
// key +2, so a two-core machine has room to spare (the whole engine: karaphon-playbench,
// bench/run-playback-bench.sh).
#include "engine/PitchShifter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

double Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::vector<std::int16_t> Music(unsigned rate, unsigned channels, double seconds) {
    const std::size_t frames = std::size_t(seconds * rate);
    std::vector<std::int16_t> v(frames * channels);
    const double chord[] = {220.0, 277.18, 329.63, 440.0};
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double s = 0.25 * std::sin(2 * M_PI * (55.0 + 27.5 * (int(t * 2) % 3)) * t);
        for (double f : chord)
            s += 0.1 * std::sin(2 * M_PI * f * t);
        noise = noise * 1664525u + 1013904223u;
        if (std::fmod(t, 0.5) < 0.01) // a click track
            s += 0.2 * (double(noise >> 8) / double(1 << 24) - 0.5);
        for (unsigned c = 0; c < channels; ++c)
            v[i * channels + c] = std::int16_t(std::lrint((c ? 0.8 : 1.0) * s * 32767 * 0.9));
    }
    return v;
}

} // namespace

int main(int argc, char** argv) {
    int key = 2;
    int tempo = 100;
    unsigned rate = 44100, channels = 2;
    std::size_t block = 1152;
    double seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--key"))
            key = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--tempo"))
            tempo = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rate"))
            rate = unsigned(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--channels"))
            channels = unsigned(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--block"))
            block = std::size_t(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
    }
    const auto in = Music(rate, channels, seconds);
    std::vector<std::int16_t> out(block * channels);

    PitchShifter shifter;
    const double openStart = Now(CLOCK_MONOTONIC);
    const auto timing = tempo != 100 ? PitchShifter::Timing::Aligned : PitchShifter::Timing::Fixed;
    if (!shifter.Open(rate, channels, block, key, timing, tempo)) {
        std::fprintf(stderr, "cannot open the shifter for %u Hz, %u channels\n", rate, channels);
        return 1;
    }
    const double openTime = Now(CLOCK_MONOTONIC) - openStart;

    const double cpuStart = Now(CLOCK_THREAD_CPUTIME_ID);
    const std::size_t frames = in.size() / channels;
    std::size_t played = 0;
    if (tempo == 100) {
        for (std::size_t at = 0; at < frames; at += block) {
            const std::size_t n = std::min(block, frames - at);
            shifter.Process(in.data() + at * channels, out.data(), n);
        }
        played = frames;
    } else {
        // As the player fills a block: read on until a block is ready.
        for (std::size_t at = 0; at < frames;) {
            while (at < frames && shifter.Ready() < block) {
                const std::size_t n = std::min(block, frames - at);
                shifter.Put(in.data() + at * channels, n);
                at += n;
            }
            played += shifter.Get(out.data(), block);
        }
    }
    const double cpu = Now(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    const double playedSeconds = double(played) / rate;
    std::printf("key %+d, tempo %d %%, %u Hz, %u ch, blocks of %zu: %.1f s of audio played in "
                "%.3f s CPU = %.2f %% of one core; open %.0f ms; lag %zu frames (%.0f ms); "
                "underruns %llu\n",
                key, tempo, rate, channels, block, playedSeconds, cpu, 100 * cpu / playedSeconds,
                openTime * 1000, shifter.Lag(), 1000.0 * double(shifter.Lag()) / rate,
                (unsigned long long)shifter.Underruns());
    return 0;
}
