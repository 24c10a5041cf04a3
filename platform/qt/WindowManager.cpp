#include "platform/qt/WindowManager.h"

#include <QGuiApplication>

#include <cstdlib>

#ifdef KARAPHON_HAVE_XCB
#include <xcb/xcb.h>
#endif

bool WindowManagerRunning() {
#ifdef KARAPHON_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    static const char kName[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
    if (!atom)
        return true;
    // The window a property names, or none.
    const auto named = [&](xcb_window_t on) -> xcb_window_t {
        // The error of a window that is gone is taken here, not left for Qt to report.
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, on, atom->atom, XCB_ATOM_WINDOW, 0, 1),
            &error);
        std::free(error);
        xcb_window_t window = XCB_WINDOW_NONE;
        if (property && xcb_get_property_value_length(property) >= 4)
            window = *static_cast<const xcb_window_t*>(xcb_get_property_value(property));
        std::free(property);
        return window;
    };
    bool running = false;
    if (atom->atom != XCB_ATOM_NONE) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // The root names a window that names itself: what a manager that ended left
        // behind names nothing any more.
        const xcb_window_t check = named(root);
        running = check != XCB_WINDOW_NONE && named(check) == check;
    }
    std::free(atom);
    return running;
#else
    return true;
#endif
}
