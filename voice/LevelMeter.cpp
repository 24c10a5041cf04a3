#include "voice/LevelMeter.h"

#include <cmath>

void LevelMeter::Measure(const float* samples, std::size_t frames) {
    float peak = 0;
    for (std::size_t i = 0; i < frames; ++i)
        peak = std::fmax(peak, std::fabs(samples[i]));
    // Only the audio thread raises it: a failed exchange means the window took it.
    float seen = m_peak.load(std::memory_order_relaxed);
    while (peak > seen && !m_peak.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
}
