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
//
// At a tempo other than 100 % the device plays more or fewer frames than the song
// moves on: the run keeps marks, each a device frame from which the song goes on at a
// tempo, so the clock reads the song's own time. The fill path sets them where the
// sound stretched at a new tempo starts to play.
#include "platform/audio/PlayedFrames.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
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
    void StartRun(std::int64_t songFrame, std::uint32_t resets) {
        BeginWrite();
        m_start.store(songFrame);
        m_resets.store(resets);
        m_markCount.store(1);
        m_marks[0].Store({0, double(songFrame), 100});
        EndWrite();
    }
    // From the run's device frame deviceFrame on, the song moves at tempo percent. A
    // mark at or before the run's last one changes that one's tempo instead. The
    // writer is the one that starts runs.
    void SetTempoFrom(std::int64_t deviceFrame, int tempo) {
        std::size_t count = m_markCount.load();
        Mark last = m_marks[count - 1].Load();
        if (last.tempo == tempo)
            return;
        BeginWrite();
        if (deviceFrame <= last.device) {
            last.tempo = tempo;
            m_marks[count - 1].Store(last);
        } else {
            if (count == kMarks) {
                // The oldest goes: the queue is far shorter than this many changes.
                for (std::size_t i = 1; i < kMarks; ++i)
                    m_marks[i - 1].Store(m_marks[i].Load());
                --count;
            }
            m_marks[count].Store({deviceFrame, last.SongAt(double(deviceFrame)), tempo});
            m_markCount.store(count + 1);
        }
        EndWrite();
    }
    // The tempo of the run's last mark.
    int Tempo() const { return m_marks[m_markCount.load() - 1].Load().tempo; }

    // The song's frame being heard at nowNs.
    double HeardFrame(std::int64_t nowNs) const {
        const Reading r(*this);
        const unsigned rate = m_rate.load();
        Place p;
        ReadPlace(p);
        if (!r.device || rate == 0)
            return 0;
        const PlayedFrames::Snapshot s = r.device->Read();
        if (s.resets != p.resets)
            return double(p.start); // the run's start, until its device count starts
        const double heard = PlayedFrames::HeardAt(s, nowNs, rate);
        std::size_t i = p.markCount - 1;
        while (i > 0 && double(p.marks[i].device) > heard)
            --i;
        return p.marks[i].SongAt(heard);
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
    static constexpr std::size_t kMarks = 32;
    struct Mark {
        std::int64_t device = 0; // frames into the run
        double song = 0;         // the song's frame there
        int tempo = 100;
        double SongAt(double deviceFrame) const {
            const double played = deviceFrame - double(device);
            return song + (tempo == 100 ? played : played * tempo / 100.0);
        }
    };
    struct AtomicMark {
        std::atomic<std::int64_t> device{0};
        std::atomic<double> song{0};
        std::atomic<int> tempo{100};
        void Store(const Mark& m) {
            device.store(m.device);
            song.store(m.song);
            tempo.store(m.tempo);
        }
        Mark Load() const { return {device.load(), song.load(), tempo.load()}; }
    };
    struct Place {
        std::int64_t start = 0; // the song frame of the run's first device frame
        std::uint32_t resets = 0;
        std::size_t markCount = 1;
        Mark marks[kMarks];
    };
    void BeginWrite() { m_seq.store(m_seq.load() + 1); }
    void EndWrite() { m_seq.store(m_seq.load() + 1); }
    void ReadPlace(Place& p) const {
        for (;;) {
            const std::uint32_t seq = m_seq.load();
            p.start = m_start.load();
            p.resets = m_resets.load();
            p.markCount = std::clamp<std::size_t>(m_markCount.load(), 1, kMarks);
            for (std::size_t i = 0; i < p.markCount; ++i)
                p.marks[i] = m_marks[i].Load();
            if ((seq & 1) == 0 && m_seq.load() == seq)
                return;
        }
    }

    std::atomic<const PlayedFrames*> m_device{nullptr};
    mutable std::atomic<int> m_readers{0};
    std::atomic<unsigned> m_rate{0};
    std::atomic<std::uint32_t> m_seq{0};
    std::atomic<std::int64_t> m_start{0};
    std::atomic<std::uint32_t> m_resets{0};
    std::atomic<std::size_t> m_markCount{1};
    AtomicMark m_marks[kMarks];
};
