#pragma once
// The fields a karaoke song's file name gives when its tags do not: the conventions
// "DISCID - Artist - Title" and "Artist - Title", or a pattern the user sets, such as
// "{disc}_{artist}_{title}" or "{artist} - {title} ({any})". A pattern is literal text
// and the fields {disc}, {artist}, {title} and {any} (matched and dropped); two fields
// need literal text between them. Literal text matches ignoring ASCII case.
#include "library/LibraryResult.h"

#include <string>
#include <vector>

struct NameFields {
    std::string disc;
    std::string artist;
    std::string title;
};

class NamePattern {
public:
    // Parses pattern; an empty pattern is valid and matches nothing.
    LibraryResult Parse(const std::string& pattern);
    bool IsEmpty() const { return m_parts.empty(); }
    // Matches a whole name (without its extension); fields are trimmed and must not
    // be empty. False when the name does not have the pattern's shape.
    bool Match(const std::string& name, NameFields& fields) const;

    // The fields of a file's name without extension: the pattern first when given, then
    // the conventions; the whole name is the title when nothing else fits.
    static NameFields FromName(const std::string& name, const NamePattern* pattern);
    // True for a disc id: no spaces, letters and digits with a digit among them, dashes
    // and dots inside ("SC8125-01", "SF001-14", "PHM0805.07").
    static bool LooksLikeDisc(const std::string& word);

private:
    enum class Field { Literal, Disc, Artist, Title, Any };
    struct Part {
        Field field;
        std::string text; // for Literal
    };
    bool MatchFrom(const std::string& name, std::size_t at, std::size_t part,
                   std::vector<std::pair<std::size_t, std::size_t>>& spans,
                   std::vector<bool>& failed) const;
    bool MatchPart(const std::string& name, std::size_t at, std::size_t part,
                   std::vector<std::pair<std::size_t, std::size_t>>& spans,
                   std::vector<bool>& failed) const;

    std::vector<Part> m_parts;
};
