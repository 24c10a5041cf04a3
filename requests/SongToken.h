#pragma once
// The page's name for a song: the library's id under a keyed permutation, so that the
// page sees no internal id and cannot count or walk the library by guessing. Each server
// draws a new key, so tokens do not outlive it. A token that does not decode is simply
// no song.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class SongToken {
public:
    // A key from the system's random source.
    SongToken();
    explicit SongToken(const std::array<std::uint32_t, 4>& key) : m_key(key) {}

    // 16 lower-case hex digits.
    std::string Encode(std::int64_t id) const;
    std::optional<std::int64_t> Decode(std::string_view token) const;

private:
    std::array<std::uint32_t, 4> m_key;
};
