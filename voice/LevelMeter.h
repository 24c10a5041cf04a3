#pragma once
// The voice's level for the meter: the audio thread raises the peak, the window takes
// it (and so starts the next one) whenever it draws. Lock-free on both sides.
#include <atomic>
#include <cstddef>

class LevelMeter {
public:
    // The audio thread, once a block.
    void Measure(const float* samples, std::size_t frames);
    // The highest absolute sample since the last Take; any thread.
    float Take() { return m_peak.exchange(0.0f, std::memory_order_relaxed); }

private:
    std::atomic<float> m_peak{0.0f};
};
