/*
 * Empties the history and marks its running sums as not built.
 */
#include "engine/BassHistory.h"

#include <algorithm>
#include <iterator>

void BassHistory::Clear() {
    std::fill(std::begin(m_ring), std::end(m_ring), 0);
    m_index = 0;
    m_sumWindow = 0;
    m_sumLeft = m_sumRight = 0;
}
