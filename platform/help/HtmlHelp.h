#pragma once
// The HTML help viewer's entry point: shows pages of a compiled help file in the
// program's help window. One help window serves every call.
#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

class HelpViewer;

constexpr unsigned HH_DISPLAY_TOPIC = 0x0000;

// command HH_DISPLAY_TOPIC: shows the page that path names ("file.chm::/page.htm>type",
// see HelpPath.h) in the help window, made a window of owner (a QWidget behind the
// WindowHandle, or nullptr), and returns the help window. Other commands do nothing and return
// nullptr; data is not used by HH_DISPLAY_TOPIC.
WindowHandle HtmlHelp(WindowHandle owner, const std::string& path, unsigned command,
                      std::uintptr_t data);

// The help window, once a call has made it (nullptr before and after it is closed
// for good).
HelpViewer* CurrentHelpViewer();
