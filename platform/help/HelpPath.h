#pragma once
// The help viewer's path syntax: "file.chm", "file.chm::/topic.htm",
// "file.chm::/topic.htm>window" or "file.chm>window". The part after "::" names a
// page inside the file, the part after '>' one of the file's window types.
#include <string>

struct HelpPath {
    std::string file;   // the compiled help file
    std::string topic;  // page inside it, without the leading '/'; empty: the file's default
    std::string window; // window type; empty: the file's default window
};

// Splits path into its parts. Returns false when no file is named.
bool ParseHelpPath(const std::string& path, HelpPath& out);

// Where the help file fileName is: in startDir (the directory that was current at
// start-up) if it is there, else in installDir, so that the help also works for a
// player started from a desktop menu. When neither holds it, startDir's candidate is
// returned and the viewer reports the file missing.
std::string LocateHelpFile(const std::string& startDir, const std::string& fileName,
                           const std::string& installDir);

// The directory the installed help file goes to.
std::string InstalledHelpDir();
