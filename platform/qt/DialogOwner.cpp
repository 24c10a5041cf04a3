/*
 * Brings a dialog into line with its owner before it is shown: KeepAboveOwner first has
 * KnowRealPosition correct Qt's idea of the owner's place, then copies the owner's stay-on-top
 * flag. The position comes from the X server, in builds with xcb.
 */
#include "DialogOwner.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdlib>

#ifdef KARAPHON_HAVE_XCB
#include <xcb/xcb.h>
#endif

void KeepAboveOwner(QWidget* dialog) {
    QWidget* owner = dialog && dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!owner)
        return;
    KnowRealPosition(owner);
    // Both ways: a dialog kept from an earlier time follows the owner's setting now.
    const bool onTop = owner->windowFlags() & Qt::WindowStaysOnTopHint;
    // Changing a window flag hides a visible widget, so it is done only when the setting differs.
    if (bool(dialog->windowFlags() & Qt::WindowStaysOnTopHint) != onTop)
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

void KnowRealPosition(QWidget* widget) {
#ifdef KARAPHON_HAVE_XCB
    QWidget* top = widget ? widget->window() : nullptr;
    QWindow* handle = top && top->isVisible() ? top->windowHandle() : nullptr;
    if (!handle || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto window = static_cast<xcb_window_t>(handle->winId());
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry)
        return;
    // Translating the window's own (0,0) to the root gives its place on the screen even when a
    // window manager has put it inside a frame window.
    xcb_translate_coordinates_reply_t* root = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr);
    std::free(geometry);
    if (!root)
        return;
    const double ratio = handle->devicePixelRatio() > 0 ? handle->devicePixelRatio() : 1.0;
    // The server counts device pixels, Qt logical ones: 300 at ratio 1.5 becomes 200.
    const QPoint real(int(std::lround(root->dst_x / ratio)), int(std::lround(root->dst_y / ratio)));
    std::free(root);
    if (real != handle->position())
        handle->setPosition(real); // where it already is: only Qt learns something
#else
    (void)widget;
#endif
}
