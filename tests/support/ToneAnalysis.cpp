/*
 * Makes test tones and measures them after playback or export. Channel turns one channel of the
 * recorded samples into floats, SpectrumOf windows and transforms a stretch of them, and PeakHz
 * and OthersBelowPeakDb read the resulting spectrum. LargestStep works on the samples themselves,
 * where a click shows as a jump.
 */
#include "tests/support/ToneAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

// In-place transform; the size must be a power of two, which SpectrumOf ensures.
void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Reorders by reversed index bits, j being the reversal of i: for n = 8, element 1 trades
    // places with 4 and 3 with 6. The test i < j swaps a pair once, not back again.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Joins neighbouring half-size transforms into ones of length len, with w turning by one step
    // for each k.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / double(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

} // namespace

Spectrum SpectrumOf(const std::vector<float>& x, std::size_t from, std::size_t length,
                    double rate) {
    std::size_t n = 1;
    // A length of 1000 gives 512 if x reaches that far. Since n starts at 1, from must lie inside
    // x.
    while (n * 2 <= length && from + n * 2 <= x.size())
        n *= 2;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
    Fft(a);
    Spectrum s;
    s.binHz = rate / double(n);
    s.magnitude.resize(n / 2 + 1);
    for (std::size_t i = 0; i <= n / 2; ++i)
        s.magnitude[i] = std::abs(a[i]);
    return s;
}

double PeakHz(const Spectrum& s) {
    const auto& m = s.magnitude;
    // The first and last bins are left out so that k - 1 and k + 1 exist; the spectrum therefore
    // needs at least three bins.
    const std::size_t k = std::size_t(std::max_element(m.begin() + 1, m.end() - 1) - m.begin());
    // A parabola through the log magnitudes of the peak bin and its neighbours.
    const double a = std::log(m[k - 1] + 1e-30), b = std::log(m[k] + 1e-30),
                 c = std::log(m[k + 1] + 1e-30);
    // Zero for equal neighbours and drawn towards the larger one: logs 0, 2, 1 give 0.5 * -1 / -3,
    // about 0.17 bin upwards.
    const double offset = 0.5 * (a - c) / (a - 2 * b + c);
    return (double(k) + offset) * s.binHz;
}

double OthersBelowPeakDb(const Spectrum& s, double peakHz, double apartFraction) {
    double peak = 0, other = 0;
    // Starts at bin 1, so a constant offset in the samples does not count.
    for (std::size_t i = 1; i < s.magnitude.size(); ++i) {
        const double hz = double(i) * s.binHz;
        if (std::abs(hz - peakHz) <= peakHz * apartFraction)
            peak = std::max(peak, s.magnitude[i]);
        else
            other = std::max(other, s.magnitude[i]);
    }
    // An outside bin at a hundredth of the peak gives -40; the tiny terms keep silence from
    // dividing by zero.
    return 20 * std::log10((other + 1e-30) / (peak + 1e-30));
}

double LargestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double largest = 0;
    for (std::size_t i = from; i + 1 < to && i + 1 < x.size(); ++i)
        largest = std::max(largest, double(std::abs(x[i + 1] - x[i])));
    return largest;
}

std::vector<float> Channel(const std::vector<std::int16_t>& interleaved, unsigned channels,
                           unsigned channel) {
    std::vector<float> x(interleaved.size() / channels);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(interleaved[i * channels + channel]) / 32768.0f;
    return x;
}

std::vector<std::int16_t> Tone(double hz, double seconds, unsigned rate, unsigned channels,
                               double amp) {
    const std::size_t frames = std::size_t(seconds * rate);
    std::vector<std::int16_t> v(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto s =
            std::int16_t(std::lrint(amp * 32767 * std::sin(2 * M_PI * hz * double(i) / rate)));
        for (unsigned c = 0; c < channels; ++c)
            v[i * channels + c] = s;
    }
    return v;
}
