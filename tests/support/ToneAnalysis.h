#pragma once
// Measurements of recorded or exported tones: the spectrum of a stretch of samples
// (Hann window, radix-2 FFT), its strongest partial, how far below it everything
// else stays, and the largest step between neighbouring samples.
#include <cstddef>
#include <cstdint>
#include <vector>

struct Spectrum {
    double binHz = 0;
    std::vector<double> magnitude; // bins 0 .. N/2
};

// The spectrum of x[from, from + 2^k) for the largest 2^k that fits in length frames.
Spectrum SpectrumOf(const std::vector<float>& x, std::size_t from, std::size_t length, double rate);
// The strongest partial's frequency, interpolated between bins.
double PeakHz(const Spectrum& s);
// The strongest bin farther than apartFraction of peakHz from it, in dB below the peak
// (a negative number).
double OthersBelowPeakDb(const Spectrum& s, double peakHz, double apartFraction = 0.04);
// The largest |x[i+1] - x[i]| over [from, to).
double LargestStep(const std::vector<float>& x, std::size_t from, std::size_t to);

// One channel of interleaved 16-bit samples as floats in -1..1.
std::vector<float> Channel(const std::vector<std::int16_t>& interleaved, unsigned channels,
                           unsigned channel);
// A sine of amplitude amp (full scale 1) as interleaved 16-bit samples, in every channel.
std::vector<std::int16_t> Tone(double hz, double seconds, unsigned rate, unsigned channels,
                               double amp = 0.5);
