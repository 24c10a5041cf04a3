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
        std::int64_t earlier = 0; // frames played before the last reset, since the open
    };

    static std::int64_t NowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // One writer at a time. Every store and load is sequentially consistent: a reader
    // that loads a field of a newer snapshot then sees the sequence that announced it.
    void Publish(const Snapshot& s) {
        const std::uint32_t seq = m_seq.load();
        m_seq.store(seq + 1);
        m_position.store(s.position);
        m_limit.store(s.limit);
        m_steadyNs.store(s.steadyNs);
        m_speed.store(s.speed);
        m_resets.store(s.resets);
        m_earlier.store(s.earlier);
        m_seq.store(seq + 2);
    }

    Snapshot Read() const {
        for (;;) {
            const std::uint32_t before = m_seq.load();
            Snapshot s;
            s.position = m_position.load();
            s.limit = m_limit.load();
            s.steadyNs = m_steadyNs.load();
            s.speed = m_speed.load();
            s.resets = m_resets.load();
            s.earlier = m_earlier.load();
            if ((before & 1) == 0 && m_seq.load() == before)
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
    std::atomic<std::int64_t> m_earlier{0};
};
