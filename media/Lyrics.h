#pragma once
// What a song's words are, wherever they were read from: timed lines (each with
// optional word times for the colour wipe) or a plain text without times, and the
// song's title and artist as the lyrics or the tags name them. All times are in
// milliseconds of the song; all text is UTF-8.
#include <cstdint>
#include <string>
#include <vector>

struct LyricsWord {
    std::int64_t startMs = 0;
    std::string text; // includes the spaces that follow the word
};

struct LyricsLine {
    std::int64_t startMs = 0;
    // When the last word ends, from a closing word time; -1 when the line does not say.
    std::int64_t endMs = -1;
    std::string text;              // the whole line, the words joined
    std::vector<LyricsWord> words; // empty without word times
};

class Lyrics {
public:
    enum class Kind { None, Timed, Plain };

    Kind GetKind() const;
    bool IsEmpty() const { return GetKind() == Kind::None; }

    // Lines in time order; a line with empty text is a pause.
    std::vector<LyricsLine> lines;
    // Lyrics without times (used only when there are no lines).
    std::string plainText;

    std::string title;
    std::string artist;
    std::string album;
    std::int64_t lengthMs = -1; // -1 when unknown

    // The line being sung at timeMs: the last one started at or before it; -1 before
    // the first line.
    int LineAt(std::int64_t timeMs) const;
    // How far the wipe has gone through line index at timeMs, in words: k + f means
    // words 0 to k-1 are sung and word k is sung to the fraction f (0 before the first
    // word, words.size() when all are sung). Lines without word times give 0.
    double WordsSungAt(int index, std::int64_t timeMs) const;
    // Where the wipe of a line's last word ends when the line gives no closing time.
    std::int64_t WordEndMs(int index, std::size_t word) const;
    // Stable sort of the lines by start time.
    void SortLines();
};
