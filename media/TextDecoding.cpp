/*
 * Turns text bytes of unknown encoding into UTF-8. ToUtf8 lets a byte-order mark decide first,
 * then keeps bytes that already are valid UTF-8, and falls back to Windows-1252 for the rest. Both
 * converters go through code points and share AppendUtf8 for the output.
 */
#include "media/TextDecoding.h"

#include <cstdint>

namespace {

// Encodes one code point in one to four bytes; U+20AC gives E2 82 AC. Surrogates are not checked
// here, so callers must replace them beforehand.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Windows-1252 bytes 0x80 to 0x9F; the five unassigned ones become U+FFFD.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

std::string FromCp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Outside 0x80 to 0x9F a Windows-1252 byte equals its code point. The unsigned value
        // matters: a negative char would index before the table.
        if (b >= 0x80 && b < 0xA0)
            AppendUtf8(out, kCp1252High[b - 0x80]);
        else
            AppendUtf8(out, b);
    }
    return out;
}

std::string FromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    // An odd last byte is half a unit and is dropped.
    const std::size_t n = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = unit(i);
        // The bound is tested before the next unit is read. D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = U+1F600, and the extra step skips the second half.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // an unpaired surrogate
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace

namespace TextDecoding {

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t c = 0;
        // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so they
        // fall through to the refusal.
        if (b >= 0xC2 && b < 0xE0) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b < 0xF0) {
            len = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b < 0xF5) {
            len = 4;
            c = b & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid; this also keeps the loop below
        // inside the bytes.
        if (n - i < len)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cb = static_cast<unsigned char>(bytes[i + k]);
            if ((cb & 0xC0) != 0x80)
                return false;
            // Collects the value for the range tests: E0 80 AF comes to 0x2F, which needs no three
            // bytes and is refused.
            c = (c << 6) | (cb & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || c > 0x10FFFF ||
            (c >= 0xD800 && c < 0xE000))
            return false;
        i += len;
    }
    return true;
}

std::string ToUtf8(std::string_view bytes) {
    // Marks go first because FF and FE never occur in valid UTF-8, so UTF-16 text would otherwise
    // end up as Windows-1252.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    else if (bytes.starts_with("\xFF\xFE"))
        return FromUtf16(bytes.substr(2), false);
    else if (bytes.starts_with("\xFE\xFF"))
        return FromUtf16(bytes.substr(2), true);
    // Must precede the fallback, which accepts any bytes. "caf" plus E9 fails, as E9 announces
    // three bytes, and becomes "caf" plus C3 A9.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return FromCp1252(bytes);
}

} // namespace TextDecoding
