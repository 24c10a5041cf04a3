#pragma once
// CD+G packets built byte by byte for tests and benchmarks, from the format's layout
// (command, instruction, 2 parity bytes, 16 data bytes, 4 parity bytes), independently
// of the decoder's own constants.
#include <array>
#include <cstdint>
#include <vector>

namespace cdgpackets {

using Packet = std::array<std::uint8_t, 24>;
using TileRows = std::array<std::uint8_t, 12>;

// A graphics packet (command 0x09) with the instruction code and data bytes.
Packet Graphics(std::uint8_t instruction, const std::vector<std::uint8_t>& data);
// A packet that only marks time.
Packet Timing();
Packet MemoryPreset(int colour, int repeat = 0);
Packet BorderPreset(int colour);
// rows: 12 rows of 6 pixels, bit 5 leftmost.
Packet Tile(int colour0, int colour1, int row, int column, const TileRows& rows,
            bool exclusiveOr = false);
// command: 0 none, 1 right/down, 2 left/up.
Packet Scroll(bool copy, int fill, int hCommand, int hOffset, int vCommand, int vOffset);
Packet Transparent(int colour);
// Eight 12-bit colours (0xRGB) into entries 0-7 or 8-15.
Packet Colours(bool high, const std::array<std::uint16_t, 8>& rgb);

std::vector<std::uint8_t> Stream(const std::vector<Packet>& packets);

// A song-like stream of n packets: a clear, colour tables, text tiles written row by
// row, a colour wipe of XOR tiles, scrolls, timing packets between (seeded, repeatable).
std::vector<Packet> SongLike(std::size_t n, unsigned seed);

} // namespace cdgpackets
