#include "voice/Calibration.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEverySeconds = 0.5; // longer than any round trip worth singing with
constexpr double kBurstSeconds = 0.010;
constexpr double kBurstHz = 2000;
constexpr float kBurstLevel = 0.5f;
// A tenth of the burst: a room and a microphone lose a good deal of it.
constexpr float kHeard = 0.05f;
// A burst is heard when the input rises well over what it carried just before the
// burst: a steady sound (a tone, a hum, the song) is then never taken for one.
constexpr float kOverQuiet = 4.0f;
constexpr double kQuietSeconds = 0.050;

} // namespace

void Calibration::Start(unsigned rate) {
    *this = Calibration();
    m_rate = rate ? rate : 48000;
    m_every = std::int64_t(kEverySeconds * m_rate);
    m_burstFrames = std::int64_t(kBurstSeconds * m_rate);
    m_quietFrom = m_every - std::int64_t(kQuietSeconds * m_rate);
}

void Calibration::Process(float* samples, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i, ++m_frame) {
        const float in = samples[i];
        const std::int64_t phase = m_frame % m_every;
        if (phase >= m_quietFrom)
            m_quietPeak = std::max(m_quietPeak, std::fabs(in));
        if (m_listening && std::fabs(in) > m_threshold && m_frame > m_lastBurst &&
            m_heard < kBursts) {
            m_trips[std::size_t(m_heard++)] = m_frame - m_lastBurst;
            m_listening = false;
        }
        // A burst not heard by the next one is lost.
        if (phase == 0) {
            m_listening = false;
            m_threshold = std::max(kHeard, kOverQuiet * m_quietPeak);
            m_quietPeak = 0;
            // The first period only listens to the quiet.
            if (m_played == kBursts) {
                m_done = true;
            } else if (!m_done && m_frame > 0) {
                m_lastBurst = m_frame;
                m_listening = true;
                ++m_played;
            }
        }
        const bool playing = !m_done && m_lastBurst >= 0 && m_frame - m_lastBurst < m_burstFrames;
        samples[i] = playing ? kBurstLevel * float(std::cos(2 * M_PI * kBurstHz *
                                                            double(m_frame - m_lastBurst) / m_rate))
                             : 0.0f;
    }
}

std::int64_t Calibration::RoundTripFrames() const {
    const std::size_t heard = std::size_t(std::clamp(m_heard, 0, kBursts));
    if (heard < 3)
        return -1;
    std::array<std::int64_t, kBursts> trips = m_trips;
    std::sort(trips.begin(), trips.begin() + long(heard));
    return trips[heard / 2];
}
