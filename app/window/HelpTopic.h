#pragma once
// Opening pages of the help file karaphon.chm from the main window: its
// ShowHelpTopic(topic) is OpenHelpTopic(this, m_appDir, topic).
#include "platform/WinTypes.h"

#include <string>

// The topics the main window opens: the menu's Help, F1 and the MP3 decoder's
// notification. The first two differ only in case and name the same page.
inline constexpr char kMenuHelpTopic[] = "Home.htm>home";
inline constexpr char kWinHelpTopic[] = "home.htm>home";
inline constexpr char kDecoderHelpTopic[] = "mp3support.htm>help";

// The help viewer path of topic: the help file found from appDir (the start-up
// directory, with or without its trailing '/'), then "::/" and the topic.
std::string HelpTopicPath(const std::string& appDir, const std::string& topic,
                          const std::string& installDir);

// Shows topic in the help window owned by owner; returns the help window. The result
// needs no checking: a missing file or page is shown in the help window itself.
WindowHandle OpenHelpTopic(WindowHandle owner, const std::string& appDir, const std::string& topic);

// UM_DECODER_HELP: wParam 0 opens the page on MP3 support, any other value nothing.
WindowHandle OpenDecoderHelp(WindowHandle owner, const std::string& appDir, std::uintptr_t wParam);
