#pragma once
// The history of the bass moving average: the most recent samples, left and right
// interleaved, and where the next pair goes. The filter (VocalFilter) is the only code
// that changes it; everything else can only empty it or look at it.
//
// Who owns one: the player keeps a single history for the whole program run, shared by
// the window's engine and the Save command's export; the command-line exporter makes a
// fresh one for every file, so that no output depends on the files processed before.
//
// Not locked: one thread filters with a history at a time (the Save command closes the
// playing engine before it exports).
#include <cstdint>

namespace VocalFilter {
struct HistoryAccess;
}

class BassHistory {
public:
    // Places of the ring: 250 frames, the longest bass window.
    static constexpr int kSize = 500;

    BassHistory() = default;
    BassHistory(const BassHistory&) = delete;
    BassHistory& operator=(const BassHistory&) = delete;

    // Empty, as at program start.
    void Clear();

    // Where the next pair of samples goes: even, in [0, kSize).
    int Index() const { return m_index; }
    // The sample at ring place i, 0 <= i < kSize.
    std::int32_t At(int i) const { return m_ring[i]; }

private:
    friend struct VocalFilter::HistoryAccess;

    std::int32_t m_ring[kSize] = {};
    int m_index = 0;
    // Running sums of the ring over the places [0, m_sumWindow): left samples at the
    // even places, right samples at the odd ones. They let the filter update the
    // moving average in constant time per frame; it rebuilds them whenever its window
    // differs from m_sumWindow (0: not built).
    int m_sumWindow = 0;
    std::int32_t m_sumLeft = 0;
    std::int32_t m_sumRight = 0;
};
