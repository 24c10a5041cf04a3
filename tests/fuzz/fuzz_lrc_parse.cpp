// Reads arbitrary bytes as LRC lyrics and walks the result as the lyrics window does.
#include "media/LrcReader.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Lyrics lyrics =
        LrcReader::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (std::size_t i = 0; i < lyrics.lines.size(); ++i) {
        const LyricsLine& line = lyrics.lines[i];
        const int index = static_cast<int>(i);
        if (lyrics.LineAt(line.startMs) < index)
            __builtin_trap(); // a line's own start shows it or a later one at the same time
        const double sung = lyrics.WordsSungAt(index, line.startMs + 1000);
        if (sung < 0 || sung > static_cast<double>(line.words.size()))
            __builtin_trap();
    }
    return 0;
}
