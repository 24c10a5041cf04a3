#pragma once
// Keeps a signal under its ceiling: a peak that would pass it turns the gain down at
// once (no sample gets over), and the gain comes back over the release. A signal that
// stays under the ceiling passes untouched.
#include <cstddef>

class Limiter {
public:
    // -1 dBFS.
    static constexpr float kCeiling = 0.891f;

    void Prepare(unsigned rate);
    void Process(float* samples, std::size_t frames);
    float Gain() const { return m_gain; }

private:
    float m_gain = 1;
    float m_release = 0; // share of the way back to unity per frame
};
