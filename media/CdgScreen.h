#pragma once
// The graphics memory of a CD+G stream and the instructions that draw into it.
//
// A packet is 24 bytes: command, instruction, two parity bytes, 16 data bytes, four
// parity bytes. Only the low six bits of each byte carry graphics (the top two belong
// to other subcode channels). A packet whose command is 0x09 (mode 1, item 1) is a
// graphics instruction; every other packet only marks time. The memory is 300 x 216
// indexed pixels, 50 x 18 tiles of 6 x 12; the outer ring of tiles is the border. What
// is shown is a 294 x 204 window whose corner sits at the horizontal (0 to 5) and
// vertical (0 to 11) offsets of the last scroll: those ranges are exactly the slack
// between memory and window, and stepping them moves the picture smoothly between the
// whole-tile scrolls.
#include <array>
#include <cstdint>

class CdgScreen {
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 216;
    static constexpr int kWindowWidth = 294;
    static constexpr int kWindowHeight = 204;
    static constexpr int kTileWidth = 6;
    static constexpr int kTileHeight = 12;
    static constexpr int kTileColumns = kWidth / kTileWidth; // 50
    static constexpr int kTileRows = kHeight / kTileHeight;  // 18
    static constexpr int kPacketSize = 24;
    static constexpr int kColours = 16;
    static constexpr int kNoTransparent = -1;

    // Instruction codes (low six bits of the instruction byte).
    enum Instruction : std::uint8_t {
        kMemoryPreset = 1,
        kBorderPreset = 2,
        kTileBlock = 6,
        kScrollPreset = 20,
        kScrollCopy = 24,
        kDefineTransparent = 28,
        kLoadColoursLow = 30,
        kLoadColoursHigh = 31,
        kTileBlockXor = 38,
    };
    static constexpr std::uint8_t kGraphicsCommand = 0x09;
    static constexpr std::uint8_t kSixBits = 0x3F;

    CdgScreen() { Reset(); }
    bool operator==(const CdgScreen&) const = default;

    // Back to the state before the first packet: every pixel colour 0, every colour
    // black, no transparent colour, no offsets.
    void Reset();
    // Carries out one 24-byte packet. Timing packets, unknown instructions and
    // instructions with impossible operands (a tile outside the memory) change
    // nothing. Returns true when an instruction was carried out, so the picture may
    // have changed.
    bool Apply(const std::uint8_t* packet);

    std::uint8_t Pixel(int x, int y) const { return m_pixels[y * kWidth + x]; }
    const std::uint8_t* Row(int y) const { return &m_pixels[y * kWidth]; }
    // A colour as 0xAARRGGBB; each 4-bit component c becomes c * 17, so 0xF is 0xFF.
    // The transparent colour has alpha 0, every other alpha 0xFF.
    std::uint32_t Argb(int index) const;
    // The 12-bit colour as loaded: red in bits 8-11, green 4-7, blue 0-3.
    std::uint16_t Colour12(int index) const { return m_colours[index]; }
    int TransparentIndex() const { return m_transparent; }
    int HorizontalOffset() const { return m_hOffset; }
    int VerticalOffset() const { return m_vOffset; }
    // Window pixel (x, y), 0 <= x < 294, 0 <= y < 204, as a colour index.
    std::uint8_t WindowPixel(int x, int y) const { return Pixel(x + m_hOffset, y + m_vOffset); }
    // Pixel (x, y) of the picture as players show it, 0 <= x < 300, 0 <= y < 216: the
    // whole memory, the border on every side, moved right and down by the offsets; the
    // strip the move uncovers shows what the last scroll brought in (its fill colour,
    // or for a copy what left at the other edge).
    std::uint8_t DisplayPixel(int x, int y) const {
        const int sx = x - m_hOffset, sy = y - m_vOffset;
        if (sx >= 0 && sy >= 0)
            return Pixel(sx, sy);
        if (!m_uncoveredWraps)
            return m_uncoveredFill;
        return Pixel(sx < 0 ? sx + kWidth : sx, sy < 0 ? sy + kHeight : sy);
    }

private:
    void MemoryPreset(const std::uint8_t* data);
    void BorderPreset(const std::uint8_t* data);
    bool TileBlock(const std::uint8_t* data, bool exclusiveOr);
    void Scroll(const std::uint8_t* data, bool copy);
    void ShiftColumns(bool right, bool copy, std::uint8_t fill);
    void ShiftRows(bool down, bool copy, std::uint8_t fill);
    void LoadColours(const std::uint8_t* data, int first);
    void FillRect(int x0, int y0, int x1, int y1, std::uint8_t colour);

    std::array<std::uint8_t, kWidth * kHeight> m_pixels;
    std::array<std::uint16_t, kColours> m_colours;
    int m_transparent = kNoTransparent;
    int m_hOffset = 0;
    int m_vOffset = 0;
    // What the offsets uncover: the last scroll's fill, or a wrap for a copy.
    std::uint8_t m_uncoveredFill = 0;
    bool m_uncoveredWraps = false;
    // The last Memory Preset packet seen (-1: none yet), to tell a repeat of it.
    int m_lastPresetColour = -1;
    int m_lastPresetRepeat = 0;
};
