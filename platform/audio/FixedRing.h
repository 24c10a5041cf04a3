#pragma once
// A fixed-capacity ring for use under a lock: nothing is allocated after construction,
// so it can sit on the real-time path.
#include <array>
#include <cstddef>

template <typename T, std::size_t N> class FixedRing {
public:
    bool Push(const T& item) {
        if (m_count == N)
            return false;
        m_items[(m_head + m_count) % N] = item;
        ++m_count;
        return true;
    }
    bool Pop(T& item) {
        if (m_count == 0)
            return false;
        item = m_items[m_head];
        m_head = (m_head + 1) % N;
        --m_count;
        return true;
    }
    const T& Front() const { return m_items[m_head]; }
    std::size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    static constexpr std::size_t Capacity() { return N; }

private:
    std::array<T, N> m_items{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};
