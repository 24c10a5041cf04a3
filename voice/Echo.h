#pragma once
// The karaoke machine's echo: each repeat follows the one before by the delay, at the
// feedback's share of it (y[n] = x[n] + feedback * y[n - delay]). The feedback never
// reaches one, so the repeats always die away and nothing howls.
#include <cstddef>
#include <vector>

class Echo {
public:
    static constexpr int kMinDelayMs = 80;
    static constexpr int kMaxDelayMs = 250;
    static constexpr int kDefaultDelayMs = 150;
    static constexpr int kDefaultFeedbackPercent = 30;
    // 100 % feedback: long repeats, yet each quieter than the one before.
    static constexpr float kMaxFeedback = 0.95f;

    // Sizes the delay line for the longest delay at rate; the one allocation.
    void Prepare(unsigned rate);
    // Both clamped to their ranges; the audio thread calls them between blocks.
    void SetDelayMs(int delayMs);
    void SetFeedbackPercent(int percent);
    int DelayFrames() const { return int(m_delayFrames); }
    float Feedback() const { return m_feedback; }

    void Process(float* samples, std::size_t frames);
    // Forgets the repeats still to come.
    void Reset();

private:
    std::vector<float> m_line; // the output of the last kMaxDelayMs
    std::size_t m_write = 0;
    std::size_t m_delayFrames = 1;
    unsigned m_rate = 48000;
    float m_feedback = kDefaultFeedbackPercent / 100.0f;
};
