/*
 * Maps a 64-bit id to 16 hex digits and back with a four-round Feistel network, one key word per
 * round. Both directions share only m_key, so Decode undoes Encode under the same key. Malformed
 * text and non-positive results yield no id.
 */
#include "requests/SongToken.h"

#include <QRandomGenerator>

namespace {

// A strong 32-bit mix (the finaliser of a well-known hash) as the round function.
std::uint32_t Round(std::uint32_t half, std::uint32_t key) {
    std::uint32_t x = half ^ key;
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

} // namespace

SongToken::SongToken() {
    for (auto& k : m_key)
        k = QRandomGenerator::system()->generate();
}

std::string SongToken::Encode(std::int64_t id) const {
    const auto value = static_cast<std::uint64_t>(id);
    std::uint32_t left = static_cast<std::uint32_t>(value >> 32);
    std::uint32_t right = static_cast<std::uint32_t>(value);
    for (const std::uint32_t k : m_key) {
        // The XOR can be undone whatever Round returns, so Round needs no inverse.
        const std::uint32_t next = left ^ Round(right, k);
        left = right;
        right = next;
    }
    const std::uint64_t out = (std::uint64_t(left) << 32) | right;
    static const char kHex[] = "0123456789abcdef";
    std::string token(16, '0');
    // Highest digit first: i = 0 shifts by 60, i = 15 by 0.
    for (int i = 0; i < 16; ++i)
        token[std::size_t(i)] = kHex[(out >> (60 - 4 * i)) & 0xf];
    return token;
}

std::optional<std::int64_t> SongToken::Decode(std::string_view token) const {
    if (token.size() != 16)
        return std::nullopt;
    std::uint64_t in = 0;
    for (const char c : token) {
        int digit;
        // Upper-case digits are refused, so each id has one spelling.
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        in = (in << 4) | std::uint64_t(digit);
    }
    std::uint32_t left = static_cast<std::uint32_t>(in >> 32);
    std::uint32_t right = static_cast<std::uint32_t>(in);
    for (auto k = m_key.rbegin(); k != m_key.rend(); ++k) {
        // Here left is the old right half, so Round repeats its value from Encode and the XOR
        // cancels it.
        const std::uint32_t previous = right ^ Round(left, *k);
        right = left;
        left = previous;
    }
    const auto id = static_cast<std::int64_t>((std::uint64_t(left) << 32) | right);
    // Library ids are positive; anything else was made up.
    if (id <= 0)
        return std::nullopt;
    return id;
}
