#pragma once
// The program's string table (skin/strings.tsv: "id<TAB>text" per line, '#' lines are
// comments, escapes \n, \t and \\), built into every program that links it, so that
// texts need no skin module at run time. The skin module carries the same table.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

using StringMap = std::map<unsigned, std::string>;

// The entries of a table in that form; a line that is no entry is skipped.
StringMap ParseStringTable(std::string_view table);

// String id of the built-in table, cut to maxChars - 1 characters as a buffer of
// maxChars would hold it; "" for an id that the table does not hold.
std::string ProgramString(unsigned id, std::size_t maxChars = 256);
