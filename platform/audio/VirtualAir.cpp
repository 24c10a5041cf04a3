/*
 * Carries played sound from the virtual output to a listening microphone through a mono ring
 * guarded by one mutex. Listen sizes and empties the ring, Played mixes frames into it and wakes
 * the listener, and Hear takes them out in order. m_read and m_written only grow between calls of
 * Listen; their difference is the number of frames not yet heard.
 */
#include "platform/audio/VirtualAir.h"

#include <chrono>
#include <cstring>

namespace {

constexpr unsigned kKeptSeconds = 30;

} // namespace

VirtualAir& VirtualAir::Room() {
    static VirtualAir room;
    return room;
}

void VirtualAir::Listen(unsigned rate) {
    std::lock_guard lock(m_mutex);
    m_ring.assign(std::size_t(rate) * kKeptSeconds, 0.0f);
    m_rate = rate;
    m_read = m_written = 0;
    m_lost = 0;
    m_listening = true;
}

void VirtualAir::StopListening() {
    std::lock_guard lock(m_mutex);
    m_listening = false;
    m_ring.clear();
    m_ring.shrink_to_fit();
}

void VirtualAir::Played(const std::uint8_t* data, std::uint32_t bytes, const SoundFormat& format) {
    std::lock_guard lock(m_mutex);
    if (!m_listening || format.rate != m_rate || format.channels == 0)
        return;
    const std::size_t frames = bytes / format.FrameBytes();
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (unsigned c = 0; c < format.channels; ++c) {
            std::int16_t v;
            std::memcpy(&v, data + (f * format.channels + c) * 2, 2);
            sum += v;
        }
        if (m_written - m_read == m_ring.size()) {
            ++m_read; // the oldest goes unheard
            ++m_lost;
        }
        // Stereo samples 16384 and 0 sum to 16384, average 8192 and are stored as 0.25.
        m_ring[m_written++ % m_ring.size()] = sum / float(format.channels) / 32768.0f;
    }
    m_arrived.notify_all();
}

std::size_t VirtualAir::Hear(float* mono, std::size_t frames, int waitMs) {
    std::unique_lock lock(m_mutex);
    // Waits for the full count, but after the timeout takes whatever has arrived, so a caller must
    // expect fewer frames than it asked for.
    m_arrived.wait_for(lock, std::chrono::milliseconds(waitMs),
                       [&] { return !m_listening || m_written - m_read >= frames; });
    if (!m_listening)
        return 0;
    const std::size_t n = std::min(frames, m_written - m_read);
    for (std::size_t i = 0; i < n; ++i)
        mono[i] = m_ring[(m_read + i) % m_ring.size()];
    m_read += n;
    return n;
}

std::uint64_t VirtualAir::Lost() const {
    std::lock_guard lock(m_mutex);
    return m_lost;
}
