#pragma once
// Silences the microphone between phrases: below the threshold for the hold time the
// gain falls to nothing over the release; a sound above it opens the gate within a
// millisecond. Breath and room noise then never reach the echo.
#include <cstddef>

class NoiseGate {
public:
    static constexpr float kDefaultThresholdDb = -50.0f;
    // At or below this threshold the gate never closes.
    static constexpr float kOffDb = -96.0f;

    void Prepare(unsigned rate);
    void SetThresholdDb(float thresholdDb);
    void Process(float* samples, std::size_t frames);
    float Gain() const { return m_gain; }

private:
    float m_threshold = 0;  // linear; 0: off
    float m_attackStep = 1; // gain added per frame while opening
    float m_releaseStep = 0;
    std::size_t m_holdFrames = 0;
    std::size_t m_quietFrames = 0;
    float m_gain = 1;
};
