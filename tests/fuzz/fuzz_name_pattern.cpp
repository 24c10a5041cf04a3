// The file-name pattern parser and matcher from arbitrary bytes: the first line is the
// user's pattern, the rest a file name. Whatever either holds, parsing returns, matching
// takes bounded time, and a non-empty name always gives a title.
#include "library/NamePattern.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string patternText = input.substr(0, newline);
    const std::string name =
        newline == std::string::npos ? std::string() : input.substr(newline + 1);
    NamePattern pattern;
    const LibraryResult parsed = pattern.Parse(patternText);
    if (!parsed && (!pattern.IsEmpty() || parsed.reason.empty()))
        std::abort();
    const NameFields fields = NamePattern::FromName(name, &pattern);
    if (fields.title.empty() != name.empty())
        std::abort();
    return 0;
}
