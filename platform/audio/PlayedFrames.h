#pragma once
// How far the sound a device plays has come, published by the device's own thread or
// callback and read lock-free from any other (the lyrics window, once a frame).
//
// A snapshot says: at steadyNs (std::chrono::steady_clock) the listener heard frame
// position (counted since the device's last reset), and from there it goes on at
// speed times the sample rate, but never past limit, the frames handed to the
// device so far. The writer keeps the sequence odd while it stores, so a reader that
// sees the same even sequence before and after its loads has a whole snapshot.
// Writers are serialised by their owner (the device's lock); readers never wait on
// them, they only retry.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

class PlayedFrames {
public:
    struct Snapshot {
        std::int64_t position = 0; // frames heard at steadyNs
        std::int64_t limit = 0;    // frames handed to the device
        std::int64_t steadyNs = 0;
        double speed = 0;         // 0 while paused or idle
        std::uint32_t resets = 0; // device resets so far: a new count starts at each
    };

    static std::int64_t NowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // One writer at a time.
    void Publish(const Snapshot& s) {
        const std::uint32_t seq = m_seq.load(std::memory_order_relaxed);
        m_seq.store(seq + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        m_position.store(s.position, std::memory_order_relaxed);
        m_limit.store(s.limit, std::memory_order_relaxed);
        m_steadyNs.store(s.steadyNs, std::memory_order_relaxed);
        m_speed.store(s.speed, std::memory_order_relaxed);
        m_resets.store(s.resets, std::memory_order_relaxed);
        m_seq.store(seq + 2, std::memory_order_release);
    }

    Snapshot Read() const {
        for (;;) {
            const std::uint32_t before = m_seq.load(std::memory_order_acquire);
            Snapshot s;
            s.position = m_position.load(std::memory_order_relaxed);
            s.limit = m_limit.load(std::memory_order_relaxed);
            s.steadyNs = m_steadyNs.load(std::memory_order_relaxed);
            s.speed = m_speed.load(std::memory_order_relaxed);
            s.resets = m_resets.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1) == 0 && m_seq.load(std::memory_order_relaxed) == before)
                return s;
        }
    }

    // The frames heard at nowNs by the snapshot s at rate frames per second.
    static double HeardAt(const Snapshot& s, std::int64_t nowNs, double rate) {
        double heard = double(s.position);
        if (s.speed > 0 && nowNs > s.steadyNs)
            heard += double(nowNs - s.steadyNs) * 1e-9 * rate * s.speed;
        return std::clamp(heard, 0.0, double(std::max<std::int64_t>(s.limit, 0)));
    }

private:
    std::atomic<std::uint32_t> m_seq{0};
    std::atomic<std::int64_t> m_position{0};
    std::atomic<std::int64_t> m_limit{0};
    std::atomic<std::int64_t> m_steadyNs{0};
    std::atomic<double> m_speed{0};
    std::atomic<std::uint32_t> m_resets{0};
};
