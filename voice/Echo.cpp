/*
 * Mixes a delayed share of its own output into the signal through a ring buffer. Prepare must come
 * first: without a line, Process leaves the samples as they are.
 */
#include "voice/Echo.h"

#include <algorithm>

void Echo::Prepare(unsigned rate) {
    m_rate = rate ? rate : 48000;
    // The extra frame keeps the longest delay shorter than the ring: at 48000, 12000 frames in
    // 12001.
    m_line.assign(std::size_t(m_rate) * kMaxDelayMs / 1000 + 1, 0.0f);
    m_write = 0;
    SetDelayMs(kDefaultDelayMs);
}

void Echo::SetDelayMs(int delayMs) {
    delayMs = std::clamp(delayMs, kMinDelayMs, kMaxDelayMs);
    m_delayFrames = std::size_t(m_rate) * std::size_t(delayMs) / 1000;
}

void Echo::SetFeedbackPercent(int percent) {
    m_feedback = std::min(std::clamp(percent, 0, 100) / 100.0f, kMaxFeedback);
}

void Echo::Process(float* samples, std::size_t frames) {
    const std::size_t size = m_line.size();
    if (size == 0)
        return;
    for (std::size_t i = 0; i < frames; ++i) {
        // Adding size first keeps the unsigned subtraction from wrapping below zero.
        const std::size_t read = (m_write + size - m_delayFrames) % size;
        const float y = samples[i] + m_feedback * m_line[read];
        m_line[m_write] = y;
        samples[i] = y;
        m_write = m_write + 1 == size ? 0 : m_write + 1;
    }
}

void Echo::Reset() {
    std::fill(m_line.begin(), m_line.end(), 0.0f);
}
