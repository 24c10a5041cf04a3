#pragma once
// A small room for the voice: four parallel feedback combs and two all-passes, mixed
// in at a fifth. Off, it passes the voice untouched.
#include <array>
#include <cstddef>
#include <vector>

class SmallReverb {
public:
    void Prepare(unsigned rate);
    void SetOn(bool on);
    bool On() const { return m_on; }
    void Process(float* samples, std::size_t frames);

private:
    struct Line {
        std::vector<float> samples;
        std::size_t pos = 0;
    };
    std::array<Line, 4> m_combs;
    std::array<Line, 2> m_allPasses;
    bool m_on = false;
};
