/*
 * Builds the viewer path of a page in karaphon.chm and has HtmlHelp display it.
 */
#include "app/window/HelpTopic.h"

#include "platform/help/HelpPath.h"
#include "platform/help/HtmlHelp.h"

std::string HelpTopicPath(const std::string& appDir, const std::string& topic,
                          const std::string& installDir) {
    // If LocateHelpFile returns /opt/k/karaphon.chm, the topic home.htm>home gives
    // /opt/k/karaphon.chm::/home.htm>home.
    return LocateHelpFile(appDir, "karaphon.chm", installDir) + "::/" + topic;
}

WindowHandle OpenHelpTopic(WindowHandle owner, const std::string& appDir,
                           const std::string& topic) {
    return HtmlHelp(owner, HelpTopicPath(appDir, topic, InstalledHelpDir()), HH_DISPLAY_TOPIC, 0);
}

WindowHandle OpenDecoderHelp(WindowHandle owner, const std::string& appDir, std::uintptr_t wParam) {
    // Returns before any path is built.
    if (wParam != 0)
        return nullptr;
    return OpenHelpTopic(owner, appDir, kDecoderHelpTopic);
}
