/*
 * Builds CD+G packets of 24 bytes for feeding a decoder. The instruction builders arrange their
 * arguments as data bytes and hand them to Graphics, which lays out the packet; Timing alone
 * returns one of zeros. SongLike draws a random mix from these builders, and Stream joins packets
 * into the flat bytes of a file. Arguments are not checked against the format's ranges, so callers
 * keep to them.
 */
#include "tests/support/CdgPackets.h"

#include <random>

namespace cdgpackets {

// Data starts at byte 4, so data[0] lands in byte 4 and data[15] in byte 19. Data beyond 16 bytes
// is dropped, and missing data and the parity bytes stay zero.
Packet Graphics(std::uint8_t instruction, const std::vector<std::uint8_t>& data) {
    Packet p{};
    p[0] = 0x09;
    p[1] = instruction;
    for (std::size_t i = 0; i < data.size() && i < 16; ++i)
        p[4 + i] = data[i];
    return p;
}

Packet Timing() {
    return Packet{};
}

Packet MemoryPreset(int colour, int repeat) {
    return Graphics(1, {std::uint8_t(colour), std::uint8_t(repeat)});
}

Packet BorderPreset(int colour) {
    return Graphics(2, {std::uint8_t(colour)});
}

// Four bytes of colours and position and then the 12 pixel rows fill the 16 data bytes exactly.
Packet Tile(int colour0, int colour1, int row, int column, const TileRows& rows, bool exclusiveOr) {
    std::vector<std::uint8_t> data(16);
    data[0] = std::uint8_t(colour0);
    data[1] = std::uint8_t(colour1);
    data[2] = std::uint8_t(row);
    data[3] = std::uint8_t(column);
    for (std::size_t i = 0; i < rows.size(); ++i)
        data[4 + i] = rows[i];
    return Graphics(exclusiveOr ? 38 : 6, data);
}

// Each direction packs its command above a 4-bit offset: command 2 with offset 3 gives 0x23. An
// offset above 15 would spill into the command.
Packet Scroll(bool copy, int fill, int hCommand, int hOffset, int vCommand, int vOffset) {
    return Graphics(copy ? 24 : 20, {std::uint8_t(fill), std::uint8_t(hCommand << 4 | hOffset),
                                     std::uint8_t(vCommand << 4 | vOffset)});
}

Packet Transparent(int colour) {
    return Graphics(28, {std::uint8_t(colour)});
}

// Each colour is split over two bytes of six used bits: red and the upper half of green, then the
// lower half of green and blue. 0xABC becomes 0x2A and 0x3C.
Packet Colours(bool high, const std::array<std::uint16_t, 8>& rgb) {
    std::vector<std::uint8_t> data;
    for (const std::uint16_t c : rgb) {
        const int r = (c >> 8) & 0xF, g = (c >> 4) & 0xF, b = c & 0xF;
        data.push_back(std::uint8_t(r << 2 | g >> 2));
        data.push_back(std::uint8_t((g & 3) << 4 | b));
    }
    return Graphics(high ? 31 : 30, data);
}

std::vector<std::uint8_t> Stream(const std::vector<Packet>& packets) {
    std::vector<std::uint8_t> bytes;
    for (const Packet& p : packets)
        bytes.insert(bytes.end(), p.begin(), p.end());
    return bytes;
}

// Every pick advances the generator, so adding or dropping one changes all later packets for the
// same seed.
std::vector<Packet> SongLike(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    const auto pick = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    std::vector<Packet> out;
    out.reserve(n);
    while (out.size() < n) {
        // Out of 1000 rolls about 585 give tiles and 400 timing packets; the rest are the rarer
        // instructions.
        const int roll = pick(0, 999);
        if (roll < 2) {
            // A clear comes as a run with rising repeat numbers, cut short when the stream is
            // full.
            for (int r = 0; r < 16 && out.size() < n; ++r)
                out.push_back(MemoryPreset(pick(0, 1) ? 0 : 1, r));
        } else if (roll < 5) {
            out.push_back(BorderPreset(pick(0, 15)));
        } else if (roll < 10) {
            std::array<std::uint16_t, 8> c{};
            for (auto& v : c)
                v = std::uint16_t(pick(0, 0xFFF));
            out.push_back(Colours(pick(0, 1), c));
        } else if (roll < 14) {
            out.push_back(
                Scroll(pick(0, 1), pick(0, 15), pick(0, 2), pick(0, 5), pick(0, 2), pick(0, 11)));
        } else if (roll < 15) {
            out.push_back(Transparent(pick(0, 15)));
        } else if (roll < 600) {
            TileRows rows{};
            for (auto& r : rows)
                r = std::uint8_t(pick(0, 63));
            out.push_back(
                Tile(pick(0, 15), pick(0, 15), pick(1, 16), pick(1, 48), rows, pick(0, 2) == 0));
        } else {
            out.push_back(Timing());
        }
    }
    out.resize(n);
    return out;
}

} // namespace cdgpackets
