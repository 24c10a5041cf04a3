#pragma once
// How a failed result is put into words: the player's message box (text, caption,
// style) and the exporter's one-line reason. One table maps every error kind to a
// string of the program's table (StringTable.h) or its own text; nothing here shows
// anything (the window's ShowResult does).
#include "media/Result.h"
#include "platform/WinTypes.h"

#include <string>

// Caption of the texts built into the program.
inline constexpr const char* kProgramCaption = "Tovik Karaphon";

struct ResultMessage {
    bool shown = false; // false: the player shows no box for this kind
    std::string text;
    std::string caption;
    unsigned type = MB_OK;
    bool app = false; // the application message box (its caption is the program's name)
};

// The player's message box for result.
ResultMessage PlayerMessage(const Result& result);

// The player's message box for the warning of a successful result (shown false
// when there is none).
ResultMessage PlayerWarning(const Result& result);

// The exporter's reason, on one line: the system's own words where it gave any
// (a missing file says it is missing), else the player's text.
std::string ReasonText(const Result& result);
