/*
 * Counts consecutive quiet frames and moves one gain by a fixed step per frame, so Prepare has to
 * set the steps and the hold before Process runs.
 */
#include "voice/NoiseGate.h"

#include <algorithm>
#include <cmath>

void NoiseGate::Prepare(unsigned rate) {
    rate = rate ? rate : 48000;
    m_attackStep = 1.0f / (0.001f * float(rate));
    m_releaseStep = 1.0f / (0.100f * float(rate));
    m_holdFrames = std::size_t(rate) / 10;
    m_quietFrames = 0;
    m_gain = 1;
    SetThresholdDb(kDefaultThresholdDb);
}

void NoiseGate::SetThresholdDb(float thresholdDb) {
    // -50 dB becomes about 0.00316; a threshold of zero makes even a silent sample count as loud.
    m_threshold = thresholdDb <= kOffDb ? 0.0f : std::pow(10.0f, thresholdDb / 20.0f);
}

void NoiseGate::Process(float* samples, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::fabs(samples[i]) >= m_threshold)
            m_quietFrames = 0;
        else if (m_quietFrames < m_holdFrames)
            ++m_quietFrames;
        // A gate reopened during the release climbs from the gain it had reached, without a jump.
        if (m_quietFrames < m_holdFrames)
            m_gain = std::min(1.0f, m_gain + m_attackStep);
        else
            m_gain = std::max(0.0f, m_gain - m_releaseStep);
        samples[i] *= m_gain;
    }
}
