#include "platform/help/HtmlHelp.h"

#include "platform/help/HelpViewer.h"
#include "platform/qt/DialogOwner.h"

#include <QPointer>
#include <QWidget>

namespace {

QPointer<HelpViewer> g_viewer;

} // namespace

WindowHandle HtmlHelp(WindowHandle owner, const std::string& path, unsigned command,
                      std::uintptr_t) {
    if (command != HH_DISPLAY_TOPIC)
        return nullptr;
    HelpPath parsed;
    if (!ParseHelpPath(path, parsed))
        return nullptr;
    QWidget* ownerWidget = qobject_cast<QWidget*>(static_cast<QObject*>(owner));
    // A window of its owner, so that the owner's modal loop does not block it and it
    // stays above an always-on-top owner (and the owner's other windows).
    if (!g_viewer)
        g_viewer = new HelpViewer(ownerWidget);
    else if (g_viewer->parentWidget() != ownerWidget)
        g_viewer->setParent(ownerWidget, g_viewer->windowFlags());
    KeepAboveOwner(g_viewer);
    g_viewer->ShowTopic(parsed);
    g_viewer->show();
    g_viewer->raise();
    g_viewer->activateWindow();
    return static_cast<QObject*>(g_viewer.data());
}

HelpViewer* CurrentHelpViewer() {
    return g_viewer.data();
}
