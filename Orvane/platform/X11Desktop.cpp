#include "Orvane/platform/X11Desktop.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {
xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}
} // namespace

bool X11Desktop::hasCompositingManager() {
    xcb_connection_t* c = connection();
    if (!c)
        return true; // Wayland compositors always composite
    const int screen = 0;
    const xcb_atom_t selection = atom(c, qPrintable(QStringLiteral("_NET_WM_CM_S%1").arg(screen)));
    auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

void X11Desktop::cutToShapeWithoutCompositing(QWidget* window, const QRegion& shape) {
    if (!hasCompositingManager())
        window->setMask(shape);
    else
        window->clearMask();
}

void X11Desktop::setSkipTaskbar(QWidget* window, bool skip) {
    xcb_connection_t* c = connection();
    if (!c || !window || !window->isWindow())
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = atom(c, "_NET_WM_STATE_SKIP_PAGER");
    if (window->isVisible()) {
        // a mapped window asks the window manager (EWMH client message: 1 add, 0 remove)
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = skip ? 1 : 0;
        event.data.data32[1] = skipTaskbar;
        event.data.data32[2] = skipPager;
        event.data.data32[3] = 1; // from an application
        xcb_send_event(c, 0, rootWindow(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        // an unmapped one carries the state into its next mapping
        const xcb_atom_t atoms[2] = {skipTaskbar, skipPager};
        if (skip)
            xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, atoms);
        else
            xcb_delete_property(c, id, state);
    }
    xcb_flush(c);
}
