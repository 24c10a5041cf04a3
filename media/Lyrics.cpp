#include "media/Lyrics.h"

#include <algorithm>

namespace {
// A last word with no closing time is wiped over at most this long, so a line before
// a long instrumental gap does not crawl until the next line starts.
constexpr std::int64_t kLastWordMaxMs = 1500;
} // namespace

Lyrics::Kind Lyrics::GetKind() const {
    if (!lines.empty())
        return Kind::Timed;
    if (plainText.find_first_not_of(" \t\r\n") != std::string::npos)
        return Kind::Plain;
    return Kind::None;
}

int Lyrics::LineAt(std::int64_t timeMs) const {
    const auto it =
        std::upper_bound(lines.begin(), lines.end(), timeMs,
                         [](std::int64_t t, const LyricsLine& line) { return t < line.startMs; });
    // The search stops at the first line starting after timeMs: with starts 1000, 1000 and 5000,
    // time 1000 gives 2 - 1 = 1, the later of the equals.
    return static_cast<int>(it - lines.begin()) - 1;
}

std::int64_t Lyrics::WordEndMs(int index, std::size_t word) const {
    const LyricsLine& line = lines[static_cast<std::size_t>(index)];
    if (word + 1 < line.words.size())
        return line.words[word + 1].startMs;
    const std::int64_t start = line.words[word].startMs;
    if (line.endMs >= start)
        return line.endMs;
    std::int64_t end = start + kLastWordMaxMs;
    if (static_cast<std::size_t>(index) + 1 < lines.size())
        end = std::min(end, lines[static_cast<std::size_t>(index) + 1].startMs);
    // The next line may start before this word does; the end is then raised to start and the word
    // has no length.
    return std::max(end, start);
}

double Lyrics::WordsSungAt(int index, std::int64_t timeMs) const {
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size())
        return 0;
    const std::vector<LyricsWord>& words = lines[static_cast<std::size_t>(index)].words;
    // Word times never run backwards: the word being sung is the last one started, found
    // by halving, since this runs every frame and a line may hold thousands of words.
    const auto next =
        std::upper_bound(words.begin(), words.end(), timeMs,
                         [](std::int64_t t, const LyricsWord& word) { return t < word.startMs; });
    const auto started = static_cast<std::size_t>(next - words.begin());
    if (started == 0)
        return 0;
    const std::size_t k = started - 1;
    const std::int64_t end = WordEndMs(index, k);
    if (timeMs < end) {
        const double f = static_cast<double>(timeMs - words[k].startMs) /
                         static_cast<double>(end - words[k].startMs);
        return static_cast<double>(k) + f;
    }
    return static_cast<double>(started);
}

void Lyrics::SortLines() {
    std::stable_sort(lines.begin(), lines.end(), [](const LyricsLine& a, const LyricsLine& b) {
        return a.startMs < b.startMs;
    });
}
