/*
 * Turns tab-separated lines into a map from numeric id to text and answers lookups from the
 * built-in table. That table is parsed once, at the first lookup, and only read afterwards. A
 * malformed line is dropped without a message, so its id later yields an empty string.
 */
#include "texts/StringTable.h"

// The text of skin/strings.tsv, as the build configured it (BuiltinStrings.cpp.in).
extern const char* const kBuiltinStringTable;

namespace {

// Undoes the escapes of the string table: \n, \t and \\.
std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash that ends the text has no partner and is kept; an unknown escape gives its
        // bare character, so \q becomes q.
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

StringMap ParseStringTable(std::string_view table) {
    StringMap strings;
    while (!table.empty()) {
        const std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        // The last line may lack a newline: npos + 1 would wrap to 0 and parse the same line
        // forever.
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab == 0)
            continue;
        // The id, with blanks around it allowed, and nothing else.
        std::string_view key = line.substr(0, tab);
        while (!key.empty() && IsSpace(key.front()))
            key.remove_prefix(1);
        while (!key.empty() && IsSpace(key.back()))
            key.remove_suffix(1);
        // Nine digits at most, 999999999, fit a 32-bit unsigned, so the sum below cannot overflow.
        if (key.empty() || key.size() > 9)
            continue;
        unsigned id = 0;
        bool digits = true;
        for (const char c : key) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            id = id * 10 + unsigned(c - '0');
        }
        // A repeated id replaces the earlier text.
        if (digits)
            strings[id] = Unescape(line.substr(tab + 1));
    }
    return strings;
}

std::string ProgramString(unsigned id, std::size_t maxChars) {
    static const StringMap table = ParseStringTable(kBuiltinStringTable);
    if (maxChars == 0)
        return {};
    const auto it = table.find(id);
    if (it == table.end())
        return {};
    std::string text = it->second;
    if (text.size() > maxChars - 1)
        text.resize(maxChars - 1);
    return text;
}
