#include "Orvane/platform/X11Desktop.h"

#include <QGuiApplication>
#include <QList>
#include <QRegion>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

namespace {
// Whether the window is mapped: only then does the window manager manage it and read messages
// about it. Qt's own visibility flag turns true before the window is mapped.
bool isMapped(xcb_connection_t* c, xcb_window_t id) {
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    const bool mapped = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(reply);
    return mapped;
}

void sendToWindowManager(xcb_connection_t* c, xcb_window_t id, xcb_atom_t type,
                         std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = type;
    int i = 0;
    for (const uint32_t value : data)
        event.data.data32[i++] = value;
    xcb_send_event(c, 0, rootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

QList<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t id, xcb_atom_t property) {
    QList<xcb_atom_t> atoms;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        atoms = QList<xcb_atom_t>(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return atoms;
}
} // namespace

void X11Desktop::setSkipTaskbar(QWidget* window, bool skip) {
    xcb_connection_t* c = connection();
    if (!c || !window || !window->isWindow())
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = atom(c, "_NET_WM_STATE_SKIP_PAGER");
    if (isMapped(c, id)) {
        // 1 add, 0 remove; source 1: an application
        sendToWindowManager(c, id, state, {skip ? 1u : 0u, skipTaskbar, skipPager, 1u});
    } else {
        // Qt merges its own states into this property when it maps the window
        QList<xcb_atom_t> atoms = atomList(c, id, state);
        atoms.removeAll(skipTaskbar);
        atoms.removeAll(skipPager);
        if (skip)
            atoms << skipTaskbar << skipPager;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            uint32_t(atoms.size()), atoms.constData());
    }
    xcb_flush(c);
}

void X11Desktop::setOnAllDesktops(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window || !window->isWindow())
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    constexpr uint32_t allDesktops = 0xFFFFFFFF;
    if (isMapped(c, id))
        sendToWindowManager(c, id, desktop, {allDesktops, 1u});
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                            &allDesktops);
    xcb_flush(c);
}
