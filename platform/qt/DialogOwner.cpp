/*
 * Ties a dialog's stacking to its owner, corrects Qt's idea of a window's position and detects a
 * window manager. KeepAboveOwner has the owner's position refreshed first, then copies its
 * stay-on-top flag. The X11 parts wait for replies on Qt's own xcb connection, and each reply is
 * released here with std::free. Built without xcb, the position step does nothing and the manager
 * check goes by platform name alone.
 */
#include "platform/qt/DialogOwner.h"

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
    // Set only on a difference, because changing a window flag makes Qt hide a visible widget,
    // which then has to be shown again.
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
    // The geometry reply's x and y are relative to the parent, which may be a manager's frame, so
    // the window's own (0,0) is translated to the root instead.
    xcb_translate_coordinates_reply_t* root = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr);
    std::free(geometry);
    if (!root)
        return;
    // X counts device pixels, Qt scaled ones: at ratio 2 a root position of (301, 200) becomes
    // (151, 100), as lround takes 150.5 up.
    const double ratio = handle->devicePixelRatio() > 0 ? handle->devicePixelRatio() : 1.0;
    const QPoint real(int(std::lround(root->dst_x / ratio)), int(std::lround(root->dst_y / ratio)));
    std::free(root);
    if (real != handle->position())
        handle->setPosition(real); // where it already is: only Qt learns something
#else
    (void)widget;
#endif
}

bool WindowManagerRuns() {
#ifdef KARAPHON_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QGuiApplication::platformName() != QLatin1String("offscreen");
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    // The 1 asks only for an existing atom, so XCB_ATOM_NONE means no client has used the name on
    // this server; the length leaves out the terminating NUL.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t check = atom->atom;
    std::free(atom);
    if (check == XCB_ATOM_NONE)
        return false;
    // The property names a window of the manager's that carries the same property;
    // one left behind by a manager that has gone names a window that no longer exists.
    const auto checkWindow = [&](xcb_window_t window, xcb_window_t* named) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, check, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool found =
            reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) == 4;
        if (found)
            *named = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return found;
    };
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t wm = XCB_WINDOW_NONE;
    xcb_window_t self = XCB_WINDOW_NONE;
    // The order matters: the first call fills wm, which the second then queries.
    return screen && checkWindow(screen->root, &wm) && checkWindow(wm, &self) && self == wm;
#else
    return QGuiApplication::platformName() != QLatin1String("offscreen");
#endif
}
