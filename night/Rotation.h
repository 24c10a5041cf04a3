#pragma once
// The order of tonight's singers and who comes next: after the singer who sang last,
// the first one in order with a song queued, round and round; a singer with nothing
// queued is passed over, and the last singer sings again only when nobody else has a
// song. Pure rules, kept apart from the database and the player.
#include "night/NightSinger.h"

#include <cstdint>
#include <vector>

class Rotation {
public:
    const std::vector<NightSinger>& Singers() const { return m_singers; }
    NightSinger* Find(std::int64_t id);
    const NightSinger* Find(std::int64_t id) const;
    int IndexOf(std::int64_t id) const; // -1 when not in the rotation
    // The singer whose entry holds entryId; nullptr when none.
    NightSinger* OwnerOf(std::int64_t entryId);

    // The singer singing now, or who sang last: the next turn starts after them. 0 for
    // none (the night has not begun: the first singer with a song is next).
    std::int64_t Current() const { return m_current; }
    void SetCurrent(std::int64_t id) { m_current = IndexOf(id) >= 0 ? id : 0; }
    // The singer before id in order (id itself when alone); 0 when id is not here.
    std::int64_t Before(std::int64_t id) const;

    // Who sings next; 0 when nobody has a song queued.
    std::int64_t NextUp() const;
    // Every singer in order, starting from first (the rest wrapping round); as given
    // when first is 0 or not here.
    std::vector<std::int64_t> OrderFrom(std::int64_t first) const;
    // The singers with a song queued, in the order they will come up from NextUp().
    std::vector<std::int64_t> Upcoming() const;

    // A new singer goes at the end or, when afterCurrent, right after the current one.
    void Add(NightSinger singer, bool afterCurrent);
    // Moves id to position (0 first; clamped to the rotation). False when not here.
    bool Move(std::int64_t id, int position);
    // Takes id out; when it was the current singer, the one before becomes current, so
    // the turn passes to whoever followed. False when not here.
    bool Remove(std::int64_t id);

private:
    std::vector<NightSinger> m_singers;
    std::int64_t m_current = 0;
};
