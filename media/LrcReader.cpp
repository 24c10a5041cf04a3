#include "media/LrcReader.h"

#include "media/TextDecoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace {

// Beyond this many lines a file is no song's lyrics; the rest is not read.
constexpr std::size_t kMaxLines = 20000;

std::string_view Trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads 1 to maxDigits decimal digits from s at pos.
std::optional<std::int64_t> Digits(std::string_view s, std::size_t& pos, std::size_t maxDigits,
                                   std::size_t* count = nullptr) {
    std::int64_t v = 0;
    std::size_t n = 0;
    while (pos < s.size() && IsDigit(s[pos])) {
        if (++n > maxDigits)
            return std::nullopt;
        v = v * 10 + (s[pos++] - '0');
    }
    if (n == 0)
        return std::nullopt;
    if (count)
        *count = n;
    return v;
}

struct LineTags {
    std::vector<std::int64_t> times;
    std::string_view rest;
    bool damaged = false;
};

// The time tags at the front of a line, and what follows them.
LineTags SplitTimeTags(std::string_view line) {
    LineTags tags;
    while (!line.empty() && line.front() == '[') {
        const std::size_t close = line.find(']');
        if (close == std::string_view::npos) {
            tags.damaged = true;
            return tags;
        }
        const auto t = LrcReader::ParseTime(Trim(line.substr(1, close - 1)));
        if (!t) {
            // A bracket after the times is the line's own text ("[Chorus]").
            if (tags.times.empty())
                tags.damaged = true;
            break;
        }
        tags.times.push_back(*t);
        line.remove_prefix(close + 1);
    }
    tags.rest = line;
    return tags;
}

// The words of a line's text: word times <mm:ss.xx> split it; text before the first
// word time is a word starting with the line. False when a word time is damaged.
bool SplitWords(std::string_view text, std::int64_t lineStart, LyricsLine& line) {
    std::int64_t wordStart = lineStart;
    std::size_t segment = 0;
    bool timed = false;
    auto addWord = [&](std::string_view piece) {
        if (!piece.empty())
            line.words.push_back({wordStart, std::string(piece)});
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<' || i + 1 >= text.size() || !IsDigit(text[i + 1]))
            continue;
        // "<3" and the like are text; a damaged time ("<01:x2>") spoils the line.
        const std::size_t close = text.find('>', i);
        if (close == std::string_view::npos ||
            text.substr(i, close - i).find(':') == std::string_view::npos)
            continue;
        const auto t = LrcReader::ParseTime(text.substr(i + 1, close - i - 1));
        if (!t)
            return false;
        addWord(text.substr(segment, i - segment));
        // Word times never run backwards within a line.
        wordStart = std::max(*t, line.words.empty() ? *t : line.words.back().startMs);
        timed = true;
        segment = close + 1;
        i = close;
    }
    if (!timed) {
        line.text = std::string(Trim(text));
        return true;
    }
    std::string_view last = text.substr(segment);
    if (Trim(last).empty())
        line.endMs = wordStart; // a closing time after the last word
    else
        addWord(last);
    // The line's text is its words joined, without the spaces around it.
    // In one step: erasing blank words one by one from the front is quadratic.
    line.words.erase(line.words.begin(),
                     std::find_if(line.words.begin(), line.words.end(),
                                  [](const LyricsWord& w) { return !Trim(w.text).empty(); }));
    while (!line.words.empty() && Trim(line.words.back().text).empty())
        line.words.pop_back();
    if (!line.words.empty()) {
        std::string& first = line.words.front().text;
        first.erase(0, first.find_first_not_of(" \t"));
        std::string& lastText = line.words.back().text;
        lastText.erase(lastText.find_last_not_of(" \t\r") + 1);
    }
    for (const LyricsWord& w : line.words)
        line.text += w.text;
    return true;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// An [id:value] line; false when the line is none.
bool ReadInfoTag(std::string_view line, Lyrics& lyrics, std::int64_t& offsetMs) {
    if (line.empty() || line.front() != '[' || line.back() != ']')
        return false;
    const std::string_view inner = line.substr(1, line.size() - 2);
    const std::size_t colon = inner.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string key = Lower(Trim(inner.substr(0, colon)));
    if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return false;
    const std::string_view value = Trim(inner.substr(colon + 1));
    if (key == "ti")
        lyrics.title = std::string(value);
    else if (key == "ar")
        lyrics.artist = std::string(value);
    else if (key == "al")
        lyrics.album = std::string(value);
    else if (key == "length") {
        if (const auto t = LrcReader::ParseTime(value))
            lyrics.lengthMs = *t;
    } else if (key == "offset") {
        std::size_t pos = 0;
        const bool negative = !value.empty() && value[0] == '-';
        if (!value.empty() && (value[0] == '-' || value[0] == '+'))
            pos = 1;
        const auto ms = Digits(value, pos, 9);
        if (ms && pos == value.size())
            offsetMs = negative ? -*ms : *ms;
    }
    return true;
}

} // namespace

std::optional<std::int64_t> LrcReader::ParseTime(std::string_view tag) {
    std::size_t pos = 0;
    const auto minutes = Digits(tag, pos, 5);
    if (!minutes || pos >= tag.size() || tag[pos] != ':')
        return std::nullopt;
    ++pos;
    std::size_t secondDigits = 0;
    const auto seconds = Digits(tag, pos, 2, &secondDigits);
    if (!seconds || *seconds >= 60)
        return std::nullopt;
    std::int64_t ms = (*minutes * 60 + *seconds) * 1000;
    if (pos == tag.size())
        return ms;
    // Some writers put a colon before the hundredths.
    if (tag[pos] != '.' && tag[pos] != ':')
        return std::nullopt;
    ++pos;
    std::size_t fractionDigits = 0;
    const auto fraction = Digits(tag, pos, 3, &fractionDigits);
    if (!fraction || pos != tag.size())
        return std::nullopt;
    static constexpr std::int64_t kScale[] = {0, 100, 10, 1};
    return ms + *fraction * kScale[fractionDigits];
}

Lyrics LrcReader::Parse(std::string_view bytes) {
    const std::string text = TextDecoding::ToUtf8(bytes);
    Lyrics lyrics;
    std::int64_t offsetMs = 0;
    std::size_t start = 0;
    std::size_t count = 0;
    while (start <= text.size() && count++ < kMaxLines) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view raw = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
        if (raw.empty())
            continue;
        const LineTags tags = SplitTimeTags(raw);
        if (tags.times.empty()) {
            // Untimed text is skipped; a bracket that is no time may be an info tag.
            if (tags.damaged)
                ReadInfoTag(raw, lyrics, offsetMs);
            continue;
        }
        if (tags.damaged)
            continue;
        LyricsLine first;
        first.startMs = tags.times.front();
        if (!SplitWords(tags.rest, first.startMs, first))
            continue;
        // A repeated line (a chorus under several times) keeps its word timing.
        for (const std::int64_t t : tags.times) {
            LyricsLine copy = first;
            const std::int64_t shift = t - first.startMs;
            copy.startMs = t;
            if (copy.endMs >= 0)
                copy.endMs += shift;
            for (LyricsWord& w : copy.words)
                w.startMs += shift;
            lyrics.lines.push_back(std::move(copy));
        }
    }
    // A positive offset shows the words earlier.
    if (offsetMs != 0) {
        const auto shift = [offsetMs](std::int64_t& t) {
            t = std::max<std::int64_t>(0, t - offsetMs);
        };
        for (LyricsLine& line : lyrics.lines) {
            shift(line.startMs);
            if (line.endMs >= 0)
                shift(line.endMs);
            for (LyricsWord& w : line.words)
                shift(w.startMs);
        }
    }
    lyrics.SortLines();
    // Only pauses and no words: nothing to show.
    if (std::none_of(lyrics.lines.begin(), lyrics.lines.end(),
                     [](const LyricsLine& l) { return !l.text.empty(); }))
        lyrics.lines.clear();
    return lyrics;
}

bool LrcReader::ReadFile(const std::string& path, Lyrics& lyrics, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxFileBytes) {
        reason = std::make_error_code(std::errc::file_too_large).message();
        return false;
    }
    in.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) {
        reason = std::make_error_code(std::errc::io_error).message();
        return false;
    }
    lyrics = Parse(bytes);
    return true;
}
