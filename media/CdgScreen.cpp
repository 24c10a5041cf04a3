#include "media/CdgScreen.h"

#include <algorithm>
#include <cstring>

namespace {
// The inner area that the border surrounds: one tile in from every edge.
constexpr int kInnerLeft = CdgScreen::kTileWidth;
constexpr int kInnerTop = CdgScreen::kTileHeight;
constexpr int kInnerRight = CdgScreen::kWidth - CdgScreen::kTileWidth;
constexpr int kInnerBottom = CdgScreen::kHeight - CdgScreen::kTileHeight;
constexpr int kMaxHOffset = CdgScreen::kWidth - CdgScreen::kWindowWidth - 1;   // 5
constexpr int kMaxVOffset = CdgScreen::kHeight - CdgScreen::kWindowHeight - 1; // 11
// Scroll commands in bits 4-5 of the scroll bytes (0: none).
constexpr int kScrollForward = 1; // right, or down
constexpr int kScrollBack = 2;    // left, or up
} // namespace

void CdgScreen::Reset() {
    m_pixels.fill(0);
    m_colours.fill(0);
    m_transparent = kNoTransparent;
    m_hOffset = 0;
    m_vOffset = 0;
    m_uncoveredFill = 0;
    m_uncoveredWraps = false;
    m_lastPresetColour = -1;
    m_lastPresetRepeat = 0;
}

std::uint32_t CdgScreen::Argb(int index) const {
    const std::uint32_t c = m_colours[index];
    const std::uint32_t r = ((c >> 8) & 0xF) * 17, g = ((c >> 4) & 0xF) * 17, b = (c & 0xF) * 17;
    const std::uint32_t alpha = index == m_transparent ? 0u : 0xFFu;
    return alpha << 24 | r << 16 | g << 8 | b;
}

bool CdgScreen::Apply(const std::uint8_t* packet) {
    if ((packet[0] & kSixBits) != kGraphicsCommand)
        return false;
    std::uint8_t data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = packet[4 + i] & kSixBits;
    switch (packet[1] & kSixBits) {
    case kMemoryPreset:
        MemoryPreset(data);
        return true;
    case kBorderPreset:
        BorderPreset(data);
        return true;
    case kTileBlock:
        return TileBlock(data, false);
    case kTileBlockXor:
        return TileBlock(data, true);
    case kScrollPreset:
        Scroll(data, false);
        return true;
    case kScrollCopy:
        Scroll(data, true);
        return true;
    case kDefineTransparent:
        m_transparent = data[0] & 0x0F;
        return true;
    case kLoadColoursLow:
        LoadColours(data, 0);
        return true;
    case kLoadColoursHigh:
        LoadColours(data, 8);
        return true;
    default:
        return false;
    }
}

// Streams send a clear as a run of Memory Presets numbered 0, 1, 2, ... so that one
// survives a damaged packet. Once one of the run has been carried out the later ones
// are skipped: carrying them out would wipe what was drawn between them. A repeat
// whose predecessor was lost (its number is not above the last one seen, or its
// colour differs) is carried out.
void CdgScreen::MemoryPreset(const std::uint8_t* data) {
    const int colour = data[0] & 0x0F;
    const int repeat = data[1] & 0x0F;
    const bool isRepeat = repeat > 0 && colour == m_lastPresetColour && repeat > m_lastPresetRepeat;
    m_lastPresetColour = colour;
    m_lastPresetRepeat = repeat;
    if (!isRepeat)
        m_pixels.fill(std::uint8_t(colour));
}

void CdgScreen::BorderPreset(const std::uint8_t* data) {
    const std::uint8_t colour = data[0] & 0x0F;
    FillRect(0, 0, kWidth, kInnerTop, colour);
    FillRect(0, kInnerBottom, kWidth, kHeight, colour);
    FillRect(0, kInnerTop, kInnerLeft, kInnerBottom, colour);
    FillRect(kInnerRight, kInnerTop, kWidth, kInnerBottom, colour);
}

// data: colour 0, colour 1, row, column, then 12 rows of 6 pixels (bit 5 leftmost);
// a set bit takes colour 1, a clear one colour 0. The XOR form combines the chosen
// colour index with the one already there.
bool CdgScreen::TileBlock(const std::uint8_t* data, bool exclusiveOr) {
    const std::uint8_t colours[2] = {std::uint8_t(data[0] & 0x0F), std::uint8_t(data[1] & 0x0F)};
    const int row = data[2] & 0x1F;
    const int column = data[3];
    if (row >= kTileRows || column >= kTileColumns)
        return false;
    std::uint8_t* out = &m_pixels[row * kTileHeight * kWidth + column * kTileWidth];
    for (int y = 0; y < kTileHeight; ++y, out += kWidth) {
        const std::uint8_t bits = data[4 + y];
        for (int x = 0; x < kTileWidth; ++x) {
            const std::uint8_t c = colours[(bits >> (kTileWidth - 1 - x)) & 1];
            out[x] = exclusiveOr ? std::uint8_t(out[x] ^ c) : c;
        }
    }
    return true;
}

// data: fill colour, horizontal byte (command in bits 4-5, offset in bits 0-2),
// vertical byte (command in bits 4-5, offset in bits 0-3). A command moves the whole
// memory by one tile; the strip it uncovers takes the fill colour (preset) or what was
// pushed out at the other edge (copy). The offsets place the window.
void CdgScreen::Scroll(const std::uint8_t* data, bool copy) {
    const std::uint8_t fill = data[0] & 0x0F;
    const int hCommand = (data[1] >> 4) & 3;
    const int vCommand = (data[2] >> 4) & 3;
    m_hOffset = std::min(data[1] & 0x07, kMaxHOffset);
    m_vOffset = std::min(data[2] & 0x0F, kMaxVOffset);
    m_uncoveredFill = fill;
    m_uncoveredWraps = copy;

    if (hCommand == kScrollForward || hCommand == kScrollBack)
        ShiftColumns(hCommand == kScrollForward, copy, fill);
    if (vCommand == kScrollForward || vCommand == kScrollBack)
        ShiftRows(vCommand == kScrollForward, copy, fill);
}

// One tile width right (or left); the uncovered strip wraps or takes the fill.
void CdgScreen::ShiftColumns(bool right, bool copy, std::uint8_t fill) {
    constexpr int keep = kWidth - kTileWidth;
    std::uint8_t strip[kTileWidth];
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = &m_pixels[y * kWidth];
        std::uint8_t* out = right ? row : row + keep;
        if (right) {
            std::memcpy(strip, row + keep, kTileWidth);
            std::memmove(row + kTileWidth, row, keep);
        } else {
            std::memcpy(strip, row, kTileWidth);
            std::memmove(row, row + kTileWidth, keep);
        }
        if (copy)
            std::memcpy(out, strip, kTileWidth);
        else
            std::memset(out, fill, kTileWidth);
    }
}

// One tile height down (or up), in the same way.
void CdgScreen::ShiftRows(bool down, bool copy, std::uint8_t fill) {
    constexpr std::size_t band = std::size_t(kTileHeight) * kWidth;
    constexpr std::size_t keep = std::size_t(kWidth) * kHeight - band;
    std::uint8_t strip[band];
    std::uint8_t* mem = m_pixels.data();
    std::uint8_t* out = down ? mem : mem + keep;
    if (down) {
        std::memcpy(strip, mem + keep, band);
        std::memmove(mem + band, mem, keep);
    } else {
        std::memcpy(strip, mem, band);
        std::memmove(mem, mem + band, keep);
    }
    if (copy)
        std::memcpy(out, strip, band);
    else
        std::memset(out, fill, band);
}

// Eight colours of two bytes each: red in bits 2-5 of the first, green split over
// bits 0-1 of the first and bits 4-5 of the second, blue in bits 0-3 of the second.
void CdgScreen::LoadColours(const std::uint8_t* data, int first) {
    for (int i = 0; i < 8; ++i) {
        const int high = data[2 * i], low = data[2 * i + 1];
        const int red = (high >> 2) & 0xF;
        const int green = ((high & 3) << 2) | ((low >> 4) & 3);
        const int blue = low & 0xF;
        m_colours[first + i] = std::uint16_t(red << 8 | green << 4 | blue);
    }
}

void CdgScreen::FillRect(int x0, int y0, int x1, int y1, std::uint8_t colour) {
    for (int y = y0; y < y1; ++y)
        std::memset(&m_pixels[y * kWidth + x0], colour, std::size_t(x1 - x0));
}
