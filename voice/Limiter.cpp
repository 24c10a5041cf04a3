#include "voice/Limiter.h"

#include <algorithm>
#include <cmath>

void Limiter::Prepare(unsigned rate) {
    rate = rate ? rate : 48000;
    // Back to unity with a time constant of 50 ms.
    m_release = 1.0f - std::exp(-1.0f / (0.050f * float(rate)));
    m_gain = 1;
}

void Limiter::Process(float* samples, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        if (m_gain < 1.0f) {
            m_gain += (1.0f - m_gain) * m_release;
            if (m_gain > 0.9999f)
                m_gain = 1.0f;
        }
        const float peak = std::fabs(samples[i]);
        if (peak * m_gain > kCeiling)
            m_gain = kCeiling / peak;
        samples[i] *= m_gain;
        // Rounding of the division may leave a hair over.
        samples[i] = std::clamp(samples[i], -kCeiling, kCeiling);
    }
}
