#pragma once
// LRC lyrics as they are found in the wild: one or more [mm:ss.xx] time tags before
// a line (two or three digits of fraction, or none), lines in any order, the
// [ar:] [ti:] [al:] [length:] [offset:] tags, blank timed lines as pauses, and word
// times <mm:ss.xx> inside a line. A damaged line is skipped and the rest kept; text
// that gives no timed line gives no lyrics.
#include "media/Lyrics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class LrcReader {
public:
    // Larger files are refused unread: no lyrics file comes near it.
    static constexpr std::uintmax_t kMaxFileBytes = 4u << 20;

    // Reads the lyrics in bytes of any of the encodings TextDecoding knows.
    static Lyrics Parse(std::string_view bytes);
    // Reads a file; false with the system's reason when it cannot be read.
    static bool ReadFile(const std::string& path, Lyrics& lyrics, std::string& reason);

    // A time tag's content ("01:02.50") in milliseconds; nothing when it is no time.
    static std::optional<std::int64_t> ParseTime(std::string_view tag);
};
