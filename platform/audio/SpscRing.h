#pragma once
// A fixed-capacity single-producer, single-consumer ring, lock-free and allocation-free:
// the hand-off from the device callback to the thread that posts completions.
#include <array>
#include <atomic>
#include <cstddef>

// The producer role may pass from thread to thread only under a lock that orders the
// producers.
template <typename T, std::size_t N> class SpscRing {
public:
    bool Push(const T& item) {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_head.load(std::memory_order_acquire) == N)
            return false;
        m_items[tail % N] = item;
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    // The oldest item without removing it.
    bool Peek(T& item) const {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (m_tail.load(std::memory_order_acquire) == head)
            return false;
        item = m_items[head % N];
        return true;
    }
    void Drop() {
        m_head.store(m_head.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    // Items pushed so far; with Popped() a position in the stream of items.
    std::size_t Pushed() const { return m_tail.load(std::memory_order_acquire); }
    std::size_t Popped() const { return m_head.load(std::memory_order_acquire); }
    std::size_t Size() const { return Pushed() - Popped(); }

private:
    std::array<T, N> m_items{};
    std::atomic<std::size_t> m_head{0};
    std::atomic<std::size_t> m_tail{0};
};
