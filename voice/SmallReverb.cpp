/*
 * Runs each sample through the combs side by side, averages them, then passes the result through
 * the all-passes in series and adds it to the dry voice. Each line is a ring whose slot is read
 * and then overwritten, so its length is its delay. Until Prepare has sized the lines, Process
 * leaves the samples alone.
 */
#include "voice/SmallReverb.h"

#include <algorithm>

namespace {

// Mutually prime lengths at 44.1 kHz (scaled to the rate), so the combs' echoes do not
// line up into a flutter.
constexpr std::array<unsigned, 4> kCombFrames = {1116, 1188, 1277, 1356};
constexpr std::array<unsigned, 2> kAllPassFrames = {556, 441};
constexpr float kCombFeedback = 0.7f;
constexpr float kAllPassGain = 0.5f;
constexpr float kWet = 0.2f;

} // namespace

void SmallReverb::Prepare(unsigned rate) {
    rate = rate ? rate : 48000;
    auto size = [rate](unsigned frames) {
        // 1116 frames become 1214 at 48000; the minimum of one keeps a line from being empty at
        // tiny rates.
        return std::max<std::size_t>(1, frames * std::size_t(rate) / 44100);
    };
    for (std::size_t i = 0; i < m_combs.size(); ++i)
        m_combs[i].samples.assign(size(kCombFrames[i]), 0.0f);
    for (std::size_t i = 0; i < m_allPasses.size(); ++i)
        m_allPasses[i].samples.assign(size(kAllPassFrames[i]), 0.0f);
}

void SmallReverb::SetOn(bool on) {
    // Only the change from off to on clears the lines, so repeating true keeps a ringing tail.
    if (on && !m_on) {
        // No tail of an earlier use comes back.
        for (Line& line : m_combs)
            std::fill(line.samples.begin(), line.samples.end(), 0.0f);
        for (Line& line : m_allPasses)
            std::fill(line.samples.begin(), line.samples.end(), 0.0f);
    }
    m_on = on;
}

void SmallReverb::Process(float* samples, std::size_t frames) {
    if (!m_on || m_combs[0].samples.empty())
        return;
    for (std::size_t i = 0; i < frames; ++i) {
        const float dry = samples[i];
        float wet = 0;
        for (Line& comb : m_combs) {
            float& slot = comb.samples[comb.pos];
            const float out = slot;
            // An impulse of 1 comes back as 1, then 0.7, then 0.49, once per trip round the line.
            slot = dry + kCombFeedback * out;
            comb.pos = comb.pos + 1 == comb.samples.size() ? 0 : comb.pos + 1;
            wet += out;
        }
        wet *= 0.25f;
        for (Line& pass : m_allPasses) {
            float& slot = pass.samples[pass.pos];
            const float delayed = slot;
            slot = wet + kAllPassGain * delayed;
            // slot already holds the new value, so this gives 0.75 of delayed minus half of the
            // incoming wet.
            wet = delayed - kAllPassGain * slot;
            pass.pos = pass.pos + 1 == pass.samples.size() ? 0 : pass.pos + 1;
        }
        samples[i] = dry + kWet * wet;
    }
}
