/*
 * Turns a song's file name into disc, artist and title fields. Parse cuts a pattern into m_parts,
 * in which text and fields alternate; Match searches a name for spans that fit those parts and
 * copies them out trimmed. FromName tries such a pattern and otherwise splits the name at its
 * spaced dashes. Parse has to succeed before Match can accept a name, because m_parts stays empty
 * until then.
 */
#include "library/NamePattern.h"

#include <cctype>

namespace {

constexpr std::size_t kMaxFields = 8;
constexpr std::size_t kMaxPatternBytes = 512;
// Longer than any file name a file system allows.
constexpr std::size_t kMaxNameBytes = 1024;

// Strips underscores as well as spaces and tabs; text made of nothing else gives an empty string.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '_'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '_'))
        --e;
    return s.substr(b, e - b);
}

// The length check comes first so that text running past the end of the name is a mismatch. The
// casts are needed because tolower is undefined for negative char values, which bytes of UTF-8
// names can be.
bool SameIgnoringAsciiCase(const std::string& name, std::size_t at, const std::string& text) {
    if (at + text.size() > name.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[at + i])) !=
            std::tolower(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// The parts of a name split at " - ".
std::vector<std::string> SplitAtDashes(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = name.find(" - ", from);
        if (at == std::string::npos) {
            parts.push_back(Trim(name.substr(from)));
            return parts;
        }
        parts.push_back(Trim(name.substr(from, at - from)));
        // Resumes after the whole separator; two separators in a row therefore give an empty part.
        from = at + 3;
    }
}

std::string JoinFrom(const std::vector<std::string>& parts, std::size_t from) {
    std::string joined;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (!joined.empty())
            joined += " - ";
        joined += parts[i];
    }
    return joined;
}

} // namespace

LibraryResult NamePattern::Parse(const std::string& pattern) {
    // Cleared first and filled in only at the end, so a pattern that fails leaves an object that
    // matches nothing, not the previous pattern.
    m_parts.clear();
    if (pattern.size() > kMaxPatternBytes)
        return LibraryResult::Fail(LibraryErrorKind::BadPattern, "longer than 512 bytes");
    std::vector<Part> parts;
    std::size_t fields = 0;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] != '{') {
            // Text runs up to the next '{' or the end, so two Literal parts are never neighbours.
            // Without a '{', next - i is huge and substr cuts it to what is left.
            const std::size_t next = pattern.find('{', i);
            const std::string text = pattern.substr(i, next - i);
            if (text.find('}') != std::string::npos)
                return LibraryResult::Fail(LibraryErrorKind::BadPattern, "a '}' without '{'");
            parts.push_back({Field::Literal, text});
            i = next == std::string::npos ? pattern.size() : next;
            continue;
        }
        const std::size_t close = pattern.find('}', i);
        if (close == std::string::npos)
            return LibraryResult::Fail(LibraryErrorKind::BadPattern, "a '{' without '}'");
        const std::string name = pattern.substr(i + 1, close - i - 1);
        Field field;
        if (name == "disc")
            field = Field::Disc;
        else if (name == "artist")
            field = Field::Artist;
        else if (name == "title")
            field = Field::Title;
        else if (name == "any")
            field = Field::Any;
        else
            return LibraryResult::Fail(LibraryErrorKind::BadPattern,
                                       "unknown field {" + name +
                                           "} (known: {disc} {artist} {title} {any})");
        // MatchPart finds where a field ends by looking for the text after it, so a field directly
        // after another is refused.
        if (!parts.empty() && parts.back().field != Field::Literal)
            return LibraryResult::Fail(LibraryErrorKind::BadPattern,
                                       "two fields need text between them");
        if (++fields > kMaxFields)
            return LibraryResult::Fail(LibraryErrorKind::BadPattern, "more than 8 fields");
        parts.push_back({field, {}});
        i = close + 1;
    }
    bool any = false;
    for (const Part& p : parts)
        any = any || p.field == Field::Artist || p.field == Field::Title;
    if (!parts.empty() && !any)
        return LibraryResult::Fail(LibraryErrorKind::BadPattern,
                                   "the pattern names neither {artist} nor {title}");
    m_parts = std::move(parts);
    return LibraryResult::Ok();
}

// A field takes the shortest text that lets the rest match, the last one all that is
// left; with at most 8 fields and literal anchors the search stays small.
bool NamePattern::MatchFrom(const std::string& name, std::size_t at, std::size_t part,
                            std::vector<std::pair<std::size_t, std::size_t>>& spans,
                            std::vector<bool>& failed) const {
    if (part == m_parts.size())
        return at == name.size();
    // A place already tried for this part failed then and fails again: remembering it
    // keeps the search quadratic at worst instead of exponential.
    const std::size_t state = part * (name.size() + 1) + at;
    if (failed[state])
        return false;
    const bool matched = MatchPart(name, at, part, spans, failed);
    if (!matched)
        failed[state] = true;
    return matched;
}

// Matches one part at the given position and hands the rest to MatchFrom. With "{artist} -
// {title}" and "A - B - C", the artist ends at the first " - " with span {0, 1}, the text takes
// {1, 3} and the title gets {4, 5}, which is "B - C".
bool NamePattern::MatchPart(const std::string& name, std::size_t at, std::size_t part,
                            std::vector<std::pair<std::size_t, std::size_t>>& spans,
                            std::vector<bool>& failed) const {
    const Part& p = m_parts[part];
    if (p.field == Field::Literal) {
        if (!SameIgnoringAsciiCase(name, at, p.text))
            return false;
        spans[part] = {at, p.text.size()};
        return MatchFrom(name, at + p.text.size(), part + 1, spans, failed);
    }
    if (part + 1 == m_parts.size()) {
        spans[part] = {at, name.size() - at};
        return at < name.size();
    }
    const std::string& next = m_parts[part + 1].text;
    // Starts one past at so the field holds at least one byte. Spans left by a failed try are
    // overwritten by the try that succeeds.
    for (std::size_t end = at + 1; end + next.size() <= name.size(); ++end) {
        if (!SameIgnoringAsciiCase(name, end, next))
            continue;
        spans[part] = {at, end - at};
        if (MatchFrom(name, end, part + 1, spans, failed))
            return true;
    }
    return false;
}

bool NamePattern::Match(const std::string& name, NameFields& fields) const {
    if (m_parts.empty() || name.size() > kMaxNameBytes)
        return false;
    std::vector<std::pair<std::size_t, std::size_t>> spans(m_parts.size());
    std::vector<bool> failed(m_parts.size() * (name.size() + 1), false);
    if (!MatchFrom(name, 0, 0, spans, failed))
        return false;
    NameFields found;
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        const Field field = m_parts[i].field;
        if (field == Field::Literal)
            continue;
        const std::string text = Trim(name.substr(spans[i].first, spans[i].second));
        // A field of blanks alone rejects the whole name, {any} included; no other split is tried.
        if (text.empty())
            return false;
        if (field == Field::Disc)
            found.disc = text;
        else if (field == Field::Artist)
            found.artist = text;
        else if (field == Field::Title)
            found.title = text;
    }
    // fields is written only on success, so FromName can go on with its empty fields after a
    // failed match.
    fields = std::move(found);
    return true;
}

bool NamePattern::LooksLikeDisc(const std::string& word) {
    if (word.empty() || word.size() > 24)
        return false;
    bool digit = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        if (std::isdigit(c))
            digit = true;
        else if ((c == '-' || c == '.') && i > 0 && i + 1 < word.size())
            continue;
        else if (!std::isalpha(c))
            return false;
    }
    // Needs a leading letter and a digit: "1999" and "Live" fail, "SC8125-01" passes.
    return digit && std::isalpha(static_cast<unsigned char>(word[0]));
}

NameFields NamePattern::FromName(const std::string& name, const NamePattern* pattern) {
    NameFields fields;
    // A name of blanks alone is kept as it is, so that the title is not empty.
    const std::string whole = Trim(name).empty() ? name : Trim(name);
    if (pattern != nullptr && pattern->Match(name, fields)) {
        // A pattern without {title} still leaves the song a title to show.
        if (fields.title.empty())
            fields.title = whole;
        return fields;
    }
    const std::vector<std::string> parts = SplitAtDashes(name);
    // "SC8125-01 - A - B - C" gives artist "A" and title "B - C". With an empty second part the
    // branch below runs instead, and the first part becomes the artist.
    if (parts.size() >= 3 && LooksLikeDisc(parts[0]) && !parts[1].empty()) {
        fields.disc = parts[0];
        fields.artist = parts[1];
        fields.title = JoinFrom(parts, 2);
    } else if (parts.size() >= 2 && !parts[0].empty()) {
        fields.artist = parts[0];
        fields.title = JoinFrom(parts, 1);
    }
    if (fields.title.empty())
        fields.title = whole;
    return fields;
}
