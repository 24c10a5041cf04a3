/*
 * Keeps the singers in a vector read as a circle: its order is the order of the turns, and indexes
 * wrap modulo its size. The current singer is held by id, not index, so adding or moving singers
 * leaves it valid; IndexOf finds its position when needed. Pointers from Find and OwnerOf point
 * into the vector and must not be kept across Add, Move or Remove.
 */
#include "night/Rotation.h"

#include <algorithm>

NightSinger* Rotation::Find(std::int64_t id) {
    const int i = IndexOf(id);
    return i >= 0 ? &m_singers[std::size_t(i)] : nullptr;
}

const NightSinger* Rotation::Find(std::int64_t id) const {
    const int i = IndexOf(id);
    return i >= 0 ? &m_singers[std::size_t(i)] : nullptr;
}

int Rotation::IndexOf(std::int64_t id) const {
    for (std::size_t i = 0; i < m_singers.size(); ++i)
        if (m_singers[i].id == id)
            return int(i);
    return -1;
}

NightSinger* Rotation::OwnerOf(std::int64_t entryId) {
    for (NightSinger& s : m_singers)
        for (const NightEntry& e : s.queue)
            if (e.id == entryId)
                return &s;
    return nullptr;
}

std::int64_t Rotation::Before(std::int64_t id) const {
    const int i = IndexOf(id);
    if (i < 0)
        return 0;
    const int n = int(m_singers.size());
    // Adding n keeps the index from going negative: for the first of three, (0 + 3 - 1) % 3 is 2,
    // the last.
    return m_singers[std::size_t((i + n - 1) % n)].id;
}

std::vector<std::int64_t> Rotation::OrderFrom(std::int64_t first) const {
    std::vector<std::int64_t> order;
    const int n = int(m_singers.size());
    const int start = std::max(0, IndexOf(first));
    for (int k = 0; k < n; ++k)
        order.push_back(m_singers[std::size_t((start + k) % n)].id);
    return order;
}

std::int64_t Rotation::NextUp() const {
    const std::vector<std::int64_t> up = Upcoming();
    return up.empty() ? 0 : up.front();
}

std::vector<std::int64_t> Rotation::Upcoming() const {
    std::vector<std::int64_t> up;
    const int n = int(m_singers.size());
    if (n == 0)
        return up;
    // After the current singer, who comes last; from the first when there is none.
    const int current = IndexOf(m_current);
    // With A, B, C and B current, start is 2 and the loop visits C, A, B.
    const int start = current >= 0 ? current + 1 : 0;
    for (int k = 0; k < n; ++k) {
        const NightSinger& s = m_singers[std::size_t((start + k) % n)];
        if (!s.queue.empty())
            up.push_back(s.id);
    }
    return up;
}

void Rotation::Add(NightSinger singer, bool afterCurrent) {
    const int current = IndexOf(m_current);
    if (afterCurrent && current >= 0)
        m_singers.insert(m_singers.begin() + current + 1, std::move(singer));
    else
        m_singers.push_back(std::move(singer));
}

bool Rotation::Move(std::int64_t id, int position) {
    const int from = IndexOf(id);
    if (from < 0)
        return false;
    NightSinger s = std::move(m_singers[std::size_t(from)]);
    m_singers.erase(m_singers.begin() + from);
    // Clamped after the erase, so the last valid place is the end: with three singers, 5 becomes
    // 2.
    const int to = std::clamp(position, 0, int(m_singers.size()));
    m_singers.insert(m_singers.begin() + to, std::move(s));
    return true;
}

bool Rotation::Remove(std::int64_t id) {
    const int i = IndexOf(id);
    if (i < 0)
        return false;
    // Done before the erase, while Before can still find id. Removing current B from A, B, C makes
    // A current, so the next scan starts at C; a lone singer would get its own id back, hence 0.
    if (m_current == id)
        m_current = m_singers.size() > 1 ? Before(id) : 0;
    m_singers.erase(m_singers.begin() + i);
    return true;
}
