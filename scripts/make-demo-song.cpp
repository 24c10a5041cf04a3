// Writes the demo song: about 15 s of 44100 Hz 16-bit stereo, a sung-like melody mixed
// identically into both channels (the "voice" the player removes), a plucked
// arpeggio on the left, sustained chords on the right, a hi-hat off the centre and a
// bass line in the middle (which the extra bass brings back).
//
//   make-demo-song OUTPUT.wav
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kBeat = 0.6; // 100 beats per minute
constexpr int kBeats = 25;    // 15 s
constexpr double kPi = 3.14159265358979323846;

double Hz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

struct Stereo {
    std::vector<double> left, right;
    explicit Stereo(std::size_t n) : left(n), right(n) {}
    void Add(std::size_t i, double v, double gainLeft, double gainRight) {
        if (i < left.size()) {
            left[i] += v * gainLeft;
            right[i] += v * gainRight;
        }
    }
};

// Attack and release ramps, so that notes start and end without clicks.
double Envelope(double t, double length, double attack, double release) {
    if (t < attack)
        return t / attack;
    if (t > length - release)
        return std::max(0.0, (length - t) / release);
    return 1.0;
}

// Chords, one per bar of four beats: C, A minor, F, G (roots and thirds, fifths).
const int kChords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};

void Voice(Stereo& s) {
    // Melody notes: MIDI number (0 = rest) and length in beats.
    struct Note {
        int midi;
        double beats;
    };
    const Note melody[] = {{0, 1},  {67, 1}, {72, 1.5}, {71, 0.5}, {69, 2}, {64, 1},
                           {65, 1}, {69, 1}, {67, 3},   {0, 1},    {65, 1}, {64, 1},
                           {62, 2}, {67, 1}, {69, 0.5}, {71, 0.5}, {72, 4}, {0, 1}};
    double start = 0;
    for (const Note& n : melody) {
        const double length = n.beats * kBeat;
        if (n.midi) {
            const double f = Hz(n.midi);
            double phase = 0;
            const std::size_t first = std::size_t(start * kRate);
            const std::size_t count = std::size_t(length * kRate);
            for (std::size_t k = 0; k < count; ++k) {
                const double t = double(k) / kRate;
                // Vibrato of 5.5 Hz, growing in after the onset as a singer's does.
                const double depth = 0.006 * std::min(1.0, t / 0.3);
                phase += 2 * kPi * f * (1 + depth * std::sin(2 * kPi * 5.5 * t)) / kRate;
                const double v =
                    std::sin(phase) + 0.4 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase);
                s.Add(first + k, 0.22 * v * Envelope(t, length, 0.04, 0.08), 1.0, 1.0);
            }
        }
        start += length;
    }
}

void Arpeggio(Stereo& s) {
    for (int e = 0; e < kBeats * 2; ++e) {
        const int* chord = kChords[(e / 8) % 4];
        const double f = Hz(chord[e % 3] + (e % 4 == 3 ? 12 : 0));
        const std::size_t first = std::size_t(e * kBeat / 2 * kRate);
        for (std::size_t k = 0; k < std::size_t(kBeat * kRate); ++k) {
            const double t = double(k) / kRate;
            // A triangle wave that decays like a plucked string.
            const double x = std::fmod(f * t, 1.0);
            const double tri = 4 * std::abs(x - 0.5) - 1;
            s.Add(first + k, 0.16 * tri * std::exp(-t * 6) * std::min(1.0, t / 0.003), 1.0, 0.15);
        }
    }
}

void Chords(Stereo& s) {
    for (int bar = 0; bar * 4 < kBeats; ++bar) {
        const double length = 4 * kBeat;
        const std::size_t first = std::size_t(bar * length * kRate);
        for (int note : kChords[bar % 4]) {
            const double f = Hz(note);
            for (std::size_t k = 0; k < std::size_t(length * kRate); ++k) {
                const double t = double(k) / kRate;
                const double w = 2 * kPi * f * t;
                const double organ = std::sin(w) + 0.3 * std::sin(3 * w) + 0.1 * std::sin(5 * w);
                s.Add(first + k, 0.07 * organ * Envelope(t, length, 0.05, 0.2), 0.15, 1.0);
            }
        }
    }
}

void Bass(Stereo& s) {
    for (int beat = 0; beat < kBeats; ++beat) {
        const double f = Hz(kChords[(beat / 4) % 4][0] - 24);
        const std::size_t first = std::size_t(beat * kBeat * kRate);
        for (std::size_t k = 0; k < std::size_t(kBeat * kRate); ++k) {
            const double t = double(k) / kRate;
            s.Add(first + k,
                  0.3 * std::sin(2 * kPi * f * t) * std::exp(-t * 3) *
                      Envelope(t, kBeat, 0.005, 0.05),
                  1.0, 1.0);
        }
    }
}

void HiHat(Stereo& s) {
    std::uint32_t seed = 12345;
    for (int beat = 0; beat < kBeats; ++beat) {
        const std::size_t first = std::size_t((beat + 0.5) * kBeat * kRate);
        double last = 0;
        for (std::size_t k = 0; k < std::size_t(0.08 * kRate); ++k) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / double(1u << 24) * 2 - 1;
            const double high = noise - last; // a crude high-pass keeps it bright
            last = noise;
            s.Add(first + k, 0.05 * high * std::exp(-double(k) / kRate * 40), 0.35, 0.8);
        }
    }
}

void PutU16(std::FILE* f, unsigned v) {
    std::fputc(int(v & 0xFF), f);
    std::fputc(int(v >> 8 & 0xFF), f);
}

void PutU32(std::FILE* f, std::uint32_t v) {
    PutU16(f, v & 0xFFFF);
    PutU16(f, v >> 16);
}

bool WriteWav(const char* path, const Stereo& s) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    double peak = 0;
    for (std::size_t i = 0; i < s.left.size(); ++i)
        peak = std::max({peak, std::abs(s.left[i]), std::abs(s.right[i])});
    const double scale = 0.9 * 32767 / peak;
    const std::uint32_t dataBytes = std::uint32_t(s.left.size() * 4);
    std::fputs("RIFF", f);
    PutU32(f, 36 + dataBytes);
    std::fputs("WAVEfmt ", f);
    PutU32(f, 16);
    PutU16(f, 1);
    PutU16(f, 2);
    PutU32(f, kRate);
    PutU32(f, kRate * 4);
    PutU16(f, 4);
    PutU16(f, 16);
    std::fputs("data", f);
    PutU32(f, dataBytes);
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        PutU16(f, unsigned(std::int16_t(std::lround(s.left[i] * scale))) & 0xFFFF);
        PutU16(f, unsigned(std::int16_t(std::lround(s.right[i] * scale))) & 0xFFFF);
    }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-demo-song OUTPUT.wav\n");
        return 2;
    }
    Stereo song(std::size_t(kBeats * kBeat * kRate));
    Voice(song);
    Arpeggio(song);
    Chords(song);
    Bass(song);
    HiHat(song);
    if (!WriteWav(argv[1], song)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
