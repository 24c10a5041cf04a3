#include "platform/help/HelpPath.h"

#include <filesystem>
#include <system_error>

#ifndef KARAPHON_DATADIR
#define KARAPHON_DATADIR "/usr/local/share/karaphon"
#endif

bool ParseHelpPath(const std::string& path, HelpPath& out) {
    out = HelpPath{};
    const std::size_t sep = path.find("::");
    // The window type follows the last '>' of the topic part, or of the file part when
    // there is no topic; a '>' inside a directory name before "::" is left alone.
    const std::size_t searchFrom = sep == std::string::npos ? 0 : sep + 2;
    std::size_t gt = path.rfind('>');
    if (gt != std::string::npos && gt < searchFrom)
        gt = std::string::npos;
    const std::size_t end = gt == std::string::npos ? path.size() : gt;
    if (gt != std::string::npos)
        out.window = path.substr(gt + 1);

    if (sep == std::string::npos || sep > end) {
        out.file = path.substr(0, end);
    } else {
        out.file = path.substr(0, sep);
        out.topic = path.substr(sep + 2, end - sep - 2);
        while (!out.topic.empty() && (out.topic.front() == '/' || out.topic.front() == '\\'))
            out.topic.erase(out.topic.begin());
    }
    return !out.file.empty();
}

std::string LocateHelpFile(const std::string& startDir, const std::string& fileName,
                           const std::string& installDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path first = fs::path(startDir) / fileName;
    // Last, beside the program: a player run from its build tree finds its help too.
    const std::string exeDir = fs::read_symlink("/proc/self/exe", ec).parent_path().string();
    for (const std::string& dir : {startDir, installDir, exeDir}) {
        if (dir.empty())
            continue;
        const fs::path candidate = fs::path(dir) / fileName;
        if (fs::is_regular_file(candidate, ec))
            return candidate.string();
    }
    return first.string();
}

std::string InstalledHelpDir() {
    return KARAPHON_DATADIR;
}
