#pragma once
// The time in the song of the sound being heard, for the lyrics: the frames the
// device has played since its last reset (PlayedFrames, which already leaves out
// what is still on its way to the listener) plus the frame of the song where that
// run of playing began.
//
// The engine's thread writes it whenever the device is reset: a seek, a stop, the
// song's end and a repeat all start a new run at their place, and a reset holds the
// time heard until the next run starts. The window's thread reads it at every frame,
// without a lock: the place is kept in atomics under a sequence count like
// PlayedFrames, and a place that names a device reset not yet made is held at its
// start.
#include "platform/audio/PlayedFrames.h"

#include <atomic>
#include <cstdint>
#include <thread>

class PlayedClock {
public:
    // The device whose played frames count (null: none, the clock reads 0) and the
    // song's rate. Returns once no reader can still be looking at the device before,
    // which may then be closed.
    void SetDevice(const PlayedFrames* device, unsigned rate) {
        m_device.store(device);
        m_rate.store(rate);
        while (m_readers.load() != 0)
            std::this_thread::yield();
    }
    // The device's reset count now.
    std::uint32_t DeviceResets() const {
        const Reading r(*this);
        return r.device ? r.device->Read().resets : 0;
    }

    // A new run at songFrame, counted from the device's reset number resets (the one
    // about to be made, or just made).
    void StartRun(std::int64_t songFrame, std::uint32_t resets) { Write({songFrame, resets}); }

    // The song's frame being heard at nowNs.
    double HeardFrame(std::int64_t nowNs) const {
        const Reading r(*this);
        const unsigned rate = m_rate.load();
        const Place p = ReadPlace();
        if (!r.device || rate == 0)
            return 0;
        const PlayedFrames::Snapshot s = r.device->Read();
        if (s.resets != p.resets)
            return double(p.start); // the run's start, until its device count starts
        return double(p.start) + PlayedFrames::HeardAt(s, nowNs, rate);
    }
    double HeardMs(std::int64_t nowNs) const {
        const unsigned rate = m_rate.load();
        return rate ? HeardFrame(nowNs) * 1000.0 / rate : 0;
    }

private:
    // Counts itself among the readers while it looks at the device.
    struct Reading {
        explicit Reading(const PlayedClock& c) : clock(c) {
            clock.m_readers.fetch_add(1);
            device = clock.m_device.load();
        }
        ~Reading() { clock.m_readers.fetch_sub(1); }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        const PlayedClock& clock;
        const PlayedFrames* device = nullptr;
    };
    struct Place {
        std::int64_t start = 0; // the song frame of the run's first device frame
        std::uint32_t resets = 0;
    };
    void Write(const Place& p) {
        const std::uint32_t seq = m_seq.load();
        m_seq.store(seq + 1);
        m_start.store(p.start);
        m_resets.store(p.resets);
        m_seq.store(seq + 2);
    }
    Place ReadPlace() const {
        for (;;) {
            const std::uint32_t seq = m_seq.load();
            Place p{m_start.load(), m_resets.load()};
            if ((seq & 1) == 0 && m_seq.load() == seq)
                return p;
        }
    }

    std::atomic<const PlayedFrames*> m_device{nullptr};
    mutable std::atomic<int> m_readers{0};
    std::atomic<unsigned> m_rate{0};
    std::atomic<std::uint32_t> m_seq{0};
    std::atomic<std::int64_t> m_start{0};
    std::atomic<std::uint32_t> m_resets{0};
};
