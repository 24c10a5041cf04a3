// The spectral method's measuring tool (bench/voice-removal-bench.sh runs it):
//
//   karaphon-voice-removal-tool apply IN.wav OUT.wav [stage options]
//       runs the spectral stage over a 16-bit stereo WAV with the player's settings
//       (--pan P, --bass-window N, --no-extra-bass), the output aligned with the input
//       (the stage's latency taken off), and prints the CPU time per second of audio
//   karaphon-voice-removal-tool measure OUT-OF-MIX.wav OUT-OF-ACC.wav VOICE.wav ACC.wav
//       prints the voice left in, 10·log10(|f(mix) − f(acc)|² / |voice|²) dB, and the
//       scale-invariant SDR of f(mix) against the accompaniment, left and right
//   karaphon-voice-removal-tool sweep DIR SONG:PAN...
//       the two figures for the masks alone and for the prediction with each of its
//       settings moved, on DIR/SONG.{mix,acc,voice}.wav
//   karaphon-voice-removal-tool oracle DIR SONG...
//       the two figures for the ideal mask made from the true stems
//   karaphon-voice-removal-tool segment REC.wav F-MIX.wav F-ACC.wav VOICE.wav FROM TO
//       a recording of the player (the virtual device's) measured over FROM to TO
//       seconds of the song against one method's output of the mix and of the
//       accompaniment (karaphon-cook): the recording's lag behind the song, how far it
//       is from f(mix) after the best gain (dB, lower is closer), and the voice left in
//       it as measure counts it, 10·log10(|rec / gain − f(acc)|² / |voice|²)
//   karaphon-voice-removal-tool room DRY.wav OUT.wav --rt60 S [--predelay MS] [--wet DB]
//       a dry (panned) voice with a room of its own added: early reflections and an
//       exponentially decaying tail, different noise in each channel, the tail's highs
//       dying at 0.6 of the reverberation time; the room's energy WET dB against the
//       dry voice's (default −6), starting PREDELAY ms after the direct sound (default 20)
//
// Stage options (see StftCanceller::Tuning): --form predict|scale|project|smaller --inner DEG
// --outer DEG --radius BINS --smooth A --mask-radius BINS --mask-smooth A --limit B
// --ridge R --hard-crossover --no-room --room-over A --room-floor G --room-seconds S
// --room-correlation R.
#include "engine/StftCanceller.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Wav {
    unsigned rate = 0;
    std::vector<std::int16_t> s; // interleaved stereo
    std::size_t Frames() const { return s.size() / 2; }
};

std::uint32_t U32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t U16(const unsigned char* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "karaphon-voice-removal-tool: %s\n", what.c_str());
    std::exit(1);
}

// 16-bit PCM (or its extensible form) with two channels; other chunks are skipped.
Wav Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<unsigned char> b{std::istreambuf_iterator<char>(f), {}};
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        Fail(path + ": not a WAV file");
    Wav w;
    bool fmt = false;
    for (std::size_t o = 12; o + 8 <= b.size();) {
        const std::uint32_t size = U32(&b[o + 4]);
        const std::size_t body = o + 8, end = std::min(b.size(), body + std::size_t(size));
        if (!std::memcmp(&b[o], "fmt ", 4) && size >= 16) {
            if (U16(&b[body + 2]) != 2 || U16(&b[body + 14]) != 16)
                Fail(path + ": not 16-bit stereo");
            w.rate = U32(&b[body + 4]);
            fmt = true;
        } else if (!std::memcmp(&b[o], "data", 4) && fmt) {
            w.s.resize((end - body) / 4 * 2);
            std::memcpy(w.s.data(), &b[body], w.s.size() * 2);
            return w;
        }
        o = body + size + (size & 1);
    }
    Fail(path + ": no data");
}

void Put32(std::FILE* f, std::uint32_t v) {
    const unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                                (unsigned char)(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void Put16(std::FILE* f, unsigned v) {
    const unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void Write(const std::string& path, const Wav& w) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        Fail(path + ": cannot create");
    const std::uint32_t data = std::uint32_t(w.s.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, 2);
    Put32(f, w.rate);
    Put32(f, w.rate * 4);
    Put16(f, 4);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, data);
    for (std::int16_t v : w.s)
        Put16(f, std::uint16_t(v));
    if (std::fclose(f) != 0)
        Fail(path + ": cannot write");
}

struct Settings {
    int pan = 50, bassWindow = 500, bassOn = 1;
    StftCanceller::Tuning tuning;
};

// Parses the options from argv[from] on; returns false on an unknown one.
bool ParseOptions(int argc, char** argv, int from, Settings& s) {
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> double {
            if (i + 1 >= argc)
                Fail(a + " needs a value");
            return std::atof(argv[++i]);
        };
        if (a == "--pan")
            s.pan = int(value());
        else if (a == "--bass-window")
            s.bassWindow = int(value());
        else if (a == "--no-extra-bass")
            s.bassOn = 0;
        else if (a == "--inner")
            s.tuning.innerDegrees = float(value());
        else if (a == "--outer")
            s.tuning.outerDegrees = float(value());
        else if (a == "--radius")
            s.tuning.freqRadius = int(value());
        else if (a == "--smooth")
            s.tuning.timeSmoothing = float(value());
        else if (a == "--form") {
            const std::string f = i + 1 < argc ? argv[++i] : "";
            using Form = StftCanceller::Tuning::Form;
            s.tuning.form = f == "scale"     ? Form::Scale
                            : f == "project" ? Form::Project
                            : f == "predict" ? Form::Predict
                                             : Form::Smaller;
        } else if (a == "--limit")
            s.tuning.predictLimit = float(value());
        else if (a == "--ridge")
            s.tuning.predictRidge = float(value());
        else if (a == "--mask-radius")
            s.tuning.maskRadius = int(value());
        else if (a == "--mask-smooth")
            s.tuning.maskSmoothing = float(value());
        else if (a == "--no-room")
            s.tuning.room = false;
        else if (a == "--room-over")
            s.tuning.roomOver = float(value());
        else if (a == "--room-floor")
            s.tuning.roomFloor = float(value());
        else if (a == "--room-smooth")
            s.tuning.roomSmoothing = float(value());
        else if (a == "--room-correlation")
            s.tuning.roomCorrelation = float(value());
        else if (a == "--room-seconds")
            s.tuning.roomSeconds = float(value());
        else if (a == "--hard-crossover")
            s.tuning.crossoverFollowsAverage = false;
        else
            return false;
    }
    return true;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The whole input through the stage in blocks of the engine's size, the latency taken
// off the front and the tail drained with silence, so out lines up with in.
Wav Apply(const Wav& in, const Settings& s, double* cpu = nullptr) {
    StftCanceller sc;
    if (!sc.Open(in.rate, s.tuning))
        Fail("cannot set up the spectral stage");
    StftCanceller::Params p;
    p.targetAngle = StftCanceller::TargetFromPanWeights(s.pan, 100 - s.pan);
    p.crossoverHz = StftCanceller::CrossoverFromBass(s.bassOn, s.bassWindow, in.rate);
    const std::size_t latency = sc.Latency(), frames = in.Frames();
    std::vector<std::int16_t> src(in.s);
    src.resize(2 * (frames + latency), 0);
    std::vector<std::int16_t> dst(src.size());
    const double t0 = CpuSeconds();
    constexpr std::size_t kBlock = 1024;
    for (std::size_t o = 0; o < frames + latency; o += kBlock) {
        const auto n = unsigned(std::min(kBlock, frames + latency - o));
        sc.Process(p, src.data() + 2 * o, dst.data() + 2 * o, n);
    }
    if (cpu)
        *cpu = CpuSeconds() - t0;
    Wav out;
    out.rate = in.rate;
    out.s.assign(dst.begin() + std::ptrdiff_t(2 * latency), dst.end());
    return out;
}

struct Figures {
    double voiceLeft, sdr[2];
};

double Dot(const Wav& a, const Wav& b, int ca, int cb, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(a.s[2 * i + ca]) * b.s[2 * i + cb];
    return sum;
}

Figures Measure(const Wav& fMix, const Wav& fAcc, const Wav& voice, const Wav& acc) {
    const std::size_t n = std::min({fMix.Frames(), fAcc.Frames(), voice.Frames(), acc.Frames()});
    double left = 0, energy = 0;
    for (std::size_t i = 0; i < 2 * n; ++i) {
        const double d = double(fMix.s[i]) - fAcc.s[i];
        left += d * d;
        energy += double(voice.s[i]) * voice.s[i];
    }
    Figures f{};
    f.voiceLeft = 10 * std::log10(std::max(left, 1e-9) / energy);
    for (int c = 0; c < 2; ++c) {
        // Scale-invariant: the estimate against its best scaling of the reference.
        const double ss = Dot(acc, acc, c, c, n), es = Dot(fMix, acc, c, c, n);
        const double ee = Dot(fMix, fMix, c, c, n);
        const double alpha = es / ss;
        const double target = alpha * alpha * ss;
        const double error = ee - 2 * alpha * es + target;
        f.sdr[c] = 10 * std::log10(target / std::max(error, 1e-9));
    }
    return f;
}

int Sweep(int argc, char** argv) {
    const std::string dir = argv[2];
    struct Song {
        std::string name;
        int pan;
        Wav mix, acc, voice;
    };
    std::vector<Song> songs;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        const auto colon = arg.find(':');
        Song s;
        s.name = arg.substr(0, colon);
        s.pan = colon == std::string::npos ? 50 : std::atoi(arg.c_str() + colon + 1);
        s.mix = Read(dir + "/" + s.name + ".mix.wav");
        s.acc = Read(dir + "/" + s.name + ".acc.wav");
        s.voice = Read(dir + "/" + s.name + ".voice.wav");
        songs.push_back(std::move(s));
    }
    using Form = StftCanceller::Tuning::Form;
    std::printf("form     inner outer radius smooth limit ridge mask-r mask-s bass");
    for (const Song& s : songs)
        std::printf(" | %s: voice SDR-L SDR-R", s.name.c_str());
    std::printf("\n");
    const auto row = [&](const StftCanceller::Tuning& t) {
        std::printf("%-8s %5.0f %5.0f %6d %6.2f %5.1f %5.2f %6d %6.3f %-4s",
                    t.form == Form::Scale     ? "scale"
                    : t.form == Form::Project ? "project"
                    : t.form == Form::Predict ? "predict"
                                              : "smaller",
                    t.innerDegrees, t.outerDegrees, t.freqRadius, t.timeSmoothing, t.predictLimit,
                    t.predictRidge, t.maskRadius, t.maskSmoothing,
                    t.crossoverFollowsAverage ? "avg" : "cut");
        for (const Song& s : songs) {
            Settings set;
            set.pan = s.pan;
            set.tuning = t;
            const Figures f = Measure(Apply(s.mix, set), Apply(s.acc, set), s.voice, s.acc);
            std::printf(" | %6.1f %5.1f %5.1f", f.voiceLeft, f.sdr[0], f.sdr[1]);
        }
        std::printf("\n");
        std::fflush(stdout);
    };
    // The masks alone (the first design: each bin turned down by its angle to the
    // target), by form and width, with the bass cut at the crossover.
    const float widths[][2] = {{4, 12}, {8, 20}, {12, 30}, {16, 40}, {25, 45}};
    for (Form form : {Form::Scale, Form::Project, Form::Smaller})
        for (const auto& w : widths) {
            StftCanceller::Tuning t;
            t.form = form;
            t.innerDegrees = w[0];
            t.outerDegrees = w[1];
            t.freqRadius = 1;
            t.timeSmoothing = 0.5f;
            t.crossoverFollowsAverage = false;
            row(t);
        }
    std::printf("\n");
    // The prediction: the chosen tuning, then each of its settings moved on its own.
    const StftCanceller::Tuning chosen;
    row(chosen);
    const auto vary = [&](auto set, std::initializer_list<float> values) {
        for (float v : values) {
            StftCanceller::Tuning t = chosen;
            set(t, v);
            row(t);
        }
    };
    vary([](StftCanceller::Tuning& t, float v) { t.crossoverFollowsAverage = v > 0; }, {0});
    vary([](StftCanceller::Tuning& t, float v) { t.predictRidge = v; }, {0, 0.03f, 0.3f});
    vary([](StftCanceller::Tuning& t, float v) { t.freqRadius = int(v); }, {1, 3, 8});
    vary([](StftCanceller::Tuning& t, float v) { t.timeSmoothing = v; }, {0.8f, 0.9f, 0.98f});
    vary([](StftCanceller::Tuning& t, float v) { t.maskRadius = int(v); }, {1, 8, 48});
    vary([](StftCanceller::Tuning& t, float v) { t.maskSmoothing = v; }, {0.5f, 0.9f, 0.995f});
    vary(
        [](StftCanceller::Tuning& t, float v) {
            t.innerDegrees = v;
            t.outerDegrees = v > 0 ? v + 14 : 0.01f;
        },
        {0, 8, 25});
    return 0;
}

// The best any mask of the mix's bins could do for the accompaniment: each bin scaled
// by 1 − g with g = |voice|² / (|voice|² + |acc|²) from the true stems (the ideal Wiener
// mask; sqrt-Hann STFT of the stage's size, the bins below the crossover kept). The
// result is the mix with that mask and the accompaniment alone unchanged (a mask of
// the accompaniment alone removes nothing), which is what the two figures measure.
Wav Resynthesise(const std::vector<std::vector<std::complex<float>>> (&spectrum)[2], unsigned n,
                 std::size_t frames, unsigned rate);

int Oracle(int argc, char** argv) {
    using Cx = std::complex<float>;
    const std::string dir = argv[2];
    std::printf(
        "| song | voice left (dB) | SDR left (dB) | SDR right (dB) |\n|---|---:|---:|---:|\n");
    for (int a = 3; a < argc; ++a) {
        const std::string name = argv[a];
        const Wav mix = Read(dir + "/" + name + ".mix.wav"),
                  acc = Read(dir + "/" + name + ".acc.wav"),
                  voice = Read(dir + "/" + name + ".voice.wav");
        const unsigned n = StftCanceller::WindowFor(mix.rate), hop = n / 4, bins = n / 2 + 1;
        const auto keep =
            unsigned(std::ceil(StftCanceller::CrossoverFromBass(1, 500, mix.rate) * n / mix.rate));
        std::vector<float> window(n), t(n);
        for (unsigned i = 0; i < n; ++i)
            window[i] = float(std::sqrt(0.5 - 0.5 * std::cos(2 * M_PI * i / n)));
        std::vector<Cx> bin(bins);
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(
            int(n), t.data(), reinterpret_cast<fftwf_complex*>(bin.data()), FFTW_ESTIMATE);
        const auto analyse = [&](const Wav& w, long start, int c) {
            for (unsigned i = 0; i < n; ++i) {
                const long j = start + long(i);
                t[i] =
                    j >= 0 && j < long(w.Frames()) ? w.s[2 * std::size_t(j) + c] * window[i] : 0.0f;
            }
            fftwf_execute(plan);
            return bin;
        };
        std::vector<std::vector<Cx>> out[2];
        for (long start = -long(n); start < long(mix.Frames()); start += hop) {
            std::vector<Cx> m[2], v[2], ac[2];
            for (int c = 0; c < 2; ++c) {
                m[c] = analyse(mix, start, c);
                v[c] = analyse(voice, start, c);
                ac[c] = analyse(acc, start, c);
            }
            for (unsigned k = keep; k < bins; ++k) {
                const float pv = std::norm(v[0][k]) + std::norm(v[1][k]);
                const float pa = std::norm(ac[0][k]) + std::norm(ac[1][k]);
                const float g = pv / (pv + pa + 1e-9f);
                m[0][k] *= 1 - g;
                m[1][k] *= 1 - g;
            }
            out[0].push_back(m[0]);
            out[1].push_back(m[1]);
        }
        fftwf_destroy_plan(plan);
        const Wav fMix = Resynthesise(out, n, mix.Frames(), mix.rate);
        const Figures f = Measure(fMix, acc, voice, acc);
        std::printf("| %s | %.1f | %.1f | %.1f |\n", name.c_str(), f.voiceLeft, f.sdr[0], f.sdr[1]);
    }
    return 0;
}

// Overlap-add of frames that start at −n and step by n / 4.
Wav Resynthesise(const std::vector<std::vector<std::complex<float>>> (&spectrum)[2], unsigned n,
                 std::size_t frames, unsigned rate) {
    const unsigned hop = n / 4;
    std::vector<float> t(n), window(n);
    for (unsigned i = 0; i < n; ++i)
        window[i] = float(std::sqrt(0.5 - 0.5 * std::cos(2 * M_PI * i / n)) / (2.0 * n));
    std::vector<std::complex<float>> bin(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(int(n), reinterpret_cast<fftwf_complex*>(bin.data()),
                                            t.data(), FFTW_ESTIMATE);
    std::vector<float> acc[2] = {std::vector<float>(frames + 2 * n),
                                 std::vector<float>(frames + 2 * n)};
    for (int c = 0; c < 2; ++c)
        for (std::size_t f = 0; f < spectrum[c].size(); ++f) {
            bin = spectrum[c][f];
            fftwf_execute(plan);
            for (unsigned i = 0; i < n; ++i)
                acc[c][f * hop + i] += t[i] * window[i]; // index n on is frame 0
        }
    fftwf_destroy_plan(plan);
    Wav w;
    w.rate = rate;
    w.s.resize(2 * frames);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            w.s[2 * i + c] = std::int16_t(std::clamp(std::lrint(acc[c][i + n]), -32768L, 32767L));
    return w;
}

// The room of a voice: see the usage at the top. Deterministic (fixed seeds).
int Room(int argc, char** argv) {
    double rt60 = 1.0, predelayMs = 20, wetDb = -6;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const double v = std::atof(argv[i + 1]);
        if (a == "--rt60")
            rt60 = v;
        else if (a == "--predelay")
            predelayMs = v;
        else if (a == "--wet")
            wetDb = v;
        else
            Fail("unknown room option " + a);
    }
    if (rt60 <= 0.05 || predelayMs < 0)
        Fail("bad room settings");
    const Wav dry = Read(argv[2]);
    const std::size_t frames = dry.Frames();
    const double rate = dry.rate;
    const auto irLength = std::size_t((predelayMs / 1000 + rt60 * 1.2) * rate);
    std::size_t size = 1;
    while (size < frames + irLength)
        size *= 2;
    const std::size_t bins = size / 2 + 1;
    std::vector<float> t(size);
    std::vector<std::complex<float>> source(bins), ir(bins);
    const auto forward = [&](std::vector<std::complex<float>>& to) {
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(
            int(size), t.data(), reinterpret_cast<fftwf_complex*>(to.data()), FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);
    };
    for (std::size_t i = 0; i < size; ++i)
        t[i] = i < frames ? float((dry.s[2 * i] + dry.s[2 * i + 1]) * M_SQRT1_2) : 0.0f;
    forward(source);
    std::vector<float> room[2];
    std::uint64_t seed = 0x9e3779b97f4a7c15ull;
    const auto uniform = [&]() { // xorshift64*, in (0, 1)
        seed ^= seed >> 12;
        seed ^= seed << 25;
        seed ^= seed >> 27;
        return (double((seed * 2685821657736338717ull) >> 11) + 0.5) / 9007199254740992.0;
    };
    const auto gauss = [&]() {
        return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
    };
    const std::size_t start = std::size_t(predelayMs / 1000 * rate);
    for (int c = 0; c < 2; ++c) {
        std::fill(t.begin(), t.end(), 0.0f);
        // Early reflections: eight taps within 5 to 60 ms of the room's start.
        for (int k = 0; k < 8; ++k) {
            const double at = 0.005 + 0.055 * uniform();
            const auto i = start + std::size_t(at * rate);
            t[i] += float((uniform() < 0.5 ? -1 : 1) * (0.4 + 0.4 * uniform()) *
                          std::exp(-6.91 * at / rt60));
        }
        // The tail: noise split by a one-pole low-pass near 2 kHz, the highs decaying
        // faster; it fades in over the first 20 ms after the room's start.
        const double pole = std::exp(-2 * M_PI * 2000 / rate);
        double low = 0;
        const double tailScale = 0.05;
        for (std::size_t i = start; i < irLength && i < size; ++i) {
            const double s = double(i - start) / rate;
            const double n = gauss();
            low = pole * low + (1 - pole) * n;
            const double high = n - low;
            const double fade = std::min(1.0, s / 0.02);
            t[i] += float(
                tailScale * fade *
                (2 * low * std::exp(-6.91 * s / rt60) + high * std::exp(-6.91 * s / (0.6 * rt60))));
        }
        forward(ir);
        for (std::size_t k = 0; k < bins; ++k)
            ir[k] *= source[k];
        fftwf_plan plan = fftwf_plan_dft_c2r_1d(
            int(size), reinterpret_cast<fftwf_complex*>(ir.data()), t.data(), FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);
        room[c].assign(t.begin(), t.begin() + std::ptrdiff_t(frames));
    }
    double eDry = 0, eRoom = 0;
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            eDry += double(dry.s[2 * i + c]) * dry.s[2 * i + c];
            eRoom += double(room[c][i]) * room[c][i];
        }
    const double gain = std::sqrt(eDry / std::max(eRoom, 1e-9) * std::pow(10.0, wetDb / 10));
    Wav out = dry;
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            out.s[2 * i + c] = std::int16_t(
                std::clamp(std::lrint(dry.s[2 * i + c] + gain * room[c][i]), -32768L, 32767L));
    Write(argv[3], out);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: karaphon-voice-removal-tool apply IN OUT [options]\n"
                 "       karaphon-voice-removal-tool measure FMIX FACC VOICE ACC\n"
                 "       karaphon-voice-removal-tool sweep DIR SONG[:PAN]...\n"
                 "       karaphon-voice-removal-tool oracle DIR SONG...\n"
                 "       karaphon-voice-removal-tool segment REC FMIX FACC VOICE FROM TO\n"
                 "       karaphon-voice-removal-tool room DRY OUT [--rt60 S] [--predelay MS] "
                 "[--wet DB]\n");
    return 2;
}

} // namespace

// The recording's lag (frames) behind ref near frame at: the best correlation of half
// a second of ref's left channel against the recording, up to two seconds late.
long LagOf(const Wav& rec, const Wav& ref, std::size_t at) {
    const std::size_t span = ref.rate / 2, most = 2 * std::size_t(ref.rate);
    long best = -1;
    double top = 0;
    for (std::size_t lag = 0; lag <= most; ++lag) {
        if (at + lag + span > rec.Frames() || at + span > ref.Frames())
            break;
        double sum = 0, energy = 0;
        for (std::size_t i = at; i < at + span; ++i) {
            const double r = rec.s[2 * (i + lag)];
            sum += r * ref.s[2 * i];
            energy += r * r;
        }
        const double score = energy > 0 ? sum / std::sqrt(energy) : 0;
        if (score > top) {
            top = score;
            best = long(lag);
        }
    }
    return best;
}

int Segment(char** argv) {
    const Wav rec = Read(argv[2]), fMix = Read(argv[3]), fAcc = Read(argv[4]),
              voice = Read(argv[5]);
    const std::size_t from = std::size_t(std::atof(argv[6]) * fMix.rate);
    const std::size_t to = std::min({std::size_t(std::atof(argv[7]) * fMix.rate), fMix.Frames(),
                                     fAcc.Frames(), voice.Frames()});
    const long lag = from < to ? LagOf(rec, fMix, from) : -1;
    if (lag < 0 || to + std::size_t(lag) > rec.Frames())
        Fail("the recording does not hold that part of the song");
    double rm = 0, mm = 0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) {
        rm += double(rec.s[i + 2 * lag]) * fMix.s[i];
        mm += double(fMix.s[i]) * fMix.s[i];
    }
    const double gain = mm > 0 ? rm / mm : 1;
    double off = 0, left = 0, energy = 0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) {
        const double r = rec.s[i + 2 * lag] / gain;
        off += (r - fMix.s[i]) * (r - fMix.s[i]);
        left += (r - fAcc.s[i]) * (r - fAcc.s[i]);
        energy += double(voice.s[i]) * voice.s[i];
    }
    std::printf("lag %ld frames, gain %.3f, off f(mix) %.1f dB, voice left %.1f dB\n", lag, gain,
                10 * std::log10(std::max(off, 1e-9) / mm),
                10 * std::log10(std::max(left, 1e-9) / energy));
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string cmd = argv[1];
    if (cmd == "apply" && argc >= 4) {
        Settings s;
        if (!ParseOptions(argc, argv, 4, s))
            return Usage();
        const Wav in = Read(argv[2]);
        double cpu = 0;
        Write(argv[3], Apply(in, s, &cpu));
        const double seconds = double(in.Frames()) / in.rate;
        std::printf("cpu %.3f ms per second of audio (%.2f %% of one core)\n", 1000 * cpu / seconds,
                    100 * cpu / seconds);
        return 0;
    }
    if (cmd == "measure" && argc == 6) {
        const Figures f = Measure(Read(argv[2]), Read(argv[3]), Read(argv[4]), Read(argv[5]));
        std::printf("%.1f %.1f %.1f\n", f.voiceLeft, f.sdr[0], f.sdr[1]);
        return 0;
    }
    if (cmd == "oracle" && argc >= 4)
        return Oracle(argc, argv);
    if (cmd == "segment" && argc >= 8)
        return Segment(argv);
    if (cmd == "room" && argc >= 4)
        return Room(argc, argv);
    if (cmd == "sweep" && argc >= 4)
        return Sweep(argc, argv);
    return Usage();
}
