// The output-name rules from arbitrary names: the proposed name of a song and the
// hidden name its output grows under, for folder name limits from 16 to 255 bytes.
#include "media/OutputWavFile.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

bool ValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t nameMax = 16 + data[0] % 240;
    const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string proposed = OutputWavFile::ProposedName(name);
    if (!EndsWith(proposed, "cooked.wav") || proposed.size() > name.size() + 10)
        __builtin_trap();

    const std::string suffix = "k3x9qa";
    for (const std::string& target : {name, proposed}) {
        const std::filesystem::path path(target);
        const std::string hidden = OutputWavFile::WritingName(target, suffix, nameMax);
        const std::filesystem::path written(hidden);
        const std::string file = written.filename().string();
        const std::string own = path.filename().string();
        // Beside the target, hidden, never the target itself, and within the limit.
        if (written.parent_path() != path.parent_path() || file.empty() || file[0] != '.' ||
            !EndsWith(file, "." + suffix) || file.size() > nameMax || hidden == target)
            __builtin_trap();
        // Shortened only when needed, and never into a broken character.
        if (own.size() + 2 + suffix.size() <= nameMax && file != "." + own + "." + suffix)
            __builtin_trap();
        if (ValidUtf8(own) && !ValidUtf8(file))
            __builtin_trap();
    }
    return 0;
}
