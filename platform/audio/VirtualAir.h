#pragma once
// The room the virtual devices share, for the virtual microphone that hears the song
// (KARAPHON_AUDIO=virtual,mic=loopback): the virtual output leaves each block it plays
// here, mixed to mono, and the microphone takes it in play order. Nothing is kept
// while no microphone listens, so the song's device does as before. Only songs at the
// listening rate are heard (the microphone has one rate).
#include "platform/audio/SoundOutput.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class VirtualAir {
public:
    static VirtualAir& Room();

    // Begins keeping what is played at rate (room for 30 s not yet heard); forgets
    // anything earlier.
    void Listen(unsigned rate);
    void StopListening();
    // The virtual output, for each block as it is played.
    void Played(const std::uint8_t* data, std::uint32_t bytes, const SoundFormat& format);
    // Waits up to waitMs for frames to be there and takes them; the count taken (0
    // when nothing came).
    std::size_t Hear(float* mono, std::size_t frames, int waitMs);
    // Frames that came when the room was full, lost.
    std::uint64_t Lost() const;

private:
    VirtualAir() = default;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    bool m_listening = false;
    unsigned m_rate = 0;
    std::vector<float> m_ring;
    std::size_t m_read = 0; // positions in the stream of frames, modulo the ring
    std::size_t m_written = 0;
    std::uint64_t m_lost = 0;
};
