// orvane-test-tray: the smallest system tray a desktop offers, for tests where the tray matters.
// It owns the XEmbed tray selection (_NET_SYSTEM_TRAY_S<screen>), so an application without a
// StatusNotifier watcher on its session bus docks its icon here as on a real panel. Icons sit in
// a row of 24-point cells in one window named "Orvane test tray" at the top right of the screen;
// a test finds the first icon at the window's origin and clicks it like a user.
//
//   orvane-test-tray READY_FILE    writes "ready" to READY_FILE once the selection is owned
//
// It ends on SIGTERM or when the X server goes away.
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>

namespace {
constexpr uint16_t cell = 24;
constexpr uint32_t dockRequest = 0; // SYSTEM_TRAY_REQUEST_DOCK
constexpr uint32_t xembedEmbeddedNotify = 0;
volatile std::sig_atomic_t stopRequested = 0;

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

struct Tray {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t opcode = 0, xembed = 0;
    std::vector<xcb_window_t> icons;

    // The window grows to the left as icons arrive: its right edge stays at the screen's.
    void layOut() {
        const uint16_t width = uint16_t(cell * std::max<size_t>(icons.size(), 1));
        const uint32_t geometry[] = {uint32_t(screen->width_in_pixels - width), 0, width, cell};
        xcb_configure_window(c, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             geometry);
        for (size_t i = 0; i < icons.size(); ++i) {
            const uint32_t place[] = {uint32_t(i * cell), 0, cell, cell};
            xcb_configure_window(c, icons[i],
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 place);
        }
        xcb_flush(c);
    }

    void dock(xcb_window_t icon) {
        if (std::find(icons.begin(), icons.end(), icon) != icons.end())
            return;
        // gone already, or never a window: nothing to embed
        const uint32_t events[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        if (xcb_generic_error_t* error = xcb_request_check(
                c, xcb_change_window_attributes_checked(c, icon, XCB_CW_EVENT_MASK, events))) {
            std::free(error);
            return;
        }
        icons.push_back(icon);
        // the icon outlives this tray: it goes back to the root window when the tray ends
        xcb_change_save_set(c, XCB_SET_MODE_INSERT, icon);
        xcb_reparent_window(c, icon, window, int16_t((icons.size() - 1) * cell), 0);
        layOut();
        xcb_map_window(c, icon);
        xcb_client_message_event_t notify{};
        notify.response_type = XCB_CLIENT_MESSAGE;
        notify.format = 32;
        notify.window = icon;
        notify.type = xembed;
        notify.data.data32[0] = XCB_CURRENT_TIME;
        notify.data.data32[1] = xembedEmbeddedNotify;
        notify.data.data32[3] = window;
        notify.data.data32[4] = 0; // protocol version
        xcb_send_event(c, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c);
        std::printf("orvane-test-tray: docked 0x%x\n", icon);
        std::fflush(stdout);
    }

    void forget(xcb_window_t icon) {
        const auto found = std::find(icons.begin(), icons.end(), icon);
        if (found == icons.end())
            return;
        icons.erase(found);
        layOut();
    }
};

void onSignal(int) {
    stopRequested = 1;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane-test-tray READY_FILE\n");
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    int screenNumber = 0;
    Tray tray;
    tray.c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(tray.c)) {
        std::fprintf(stderr, "orvane-test-tray: no X server\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(tray.c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    tray.screen = screens.data;
    xcb_connection_t* c = tray.c;

    // override-redirect: a panel's own window, never placed or framed by the window manager
    tray.window = xcb_generate_id(c);
    const uint32_t values[] = {tray.screen->black_pixel, 1,
                               XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, tray.window, tray.screen->root,
                      int16_t(tray.screen->width_in_pixels - cell), 0, cell, cell, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, tray.screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::string title = "Orvane test tray";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(title.size()), title.c_str());
    const uint32_t horizontal = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray.window,
                        atom(c, "_NET_SYSTEM_TRAY_ORIENTATION"), XCB_ATOM_CARDINAL, 32, 1,
                        &horizontal);
    xcb_map_window(c, tray.window);

    tray.opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    tray.xembed = atom(c, "_XEMBED");
    const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    xcb_set_selection_owner(c, tray.window, selection, XCB_CURRENT_TIME);
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner == tray.window;
    std::free(owner);
    if (!owned) {
        std::fprintf(stderr, "orvane-test-tray: another tray owns the selection\n");
        return 1;
    }
    // tell waiting clients a tray arrived (the MANAGER announcement of the system tray protocol)
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = tray.screen->root;
    manager.type = atom(c, "MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = tray.window;
    xcb_send_event(c, 0, tray.screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&manager));
    xcb_flush(c);

    if (FILE* ready = std::fopen(argv[1], "w")) {
        std::fputs("ready\n", ready);
        std::fclose(ready);
    }

    pollfd watched{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!stopRequested) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            switch (event->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == tray.opcode && message->data.data32[1] == dockRequest)
                    tray.dock(message->data.data32[2]);
                break;
            }
            case XCB_DESTROY_NOTIFY:
                tray.forget(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
                break;
            case XCB_REPARENT_NOTIFY: {
                auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
                if (reparent->parent != tray.window)
                    tray.forget(reparent->window);
                break;
            }
            default:
                break;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            return 0;
        ::poll(&watched, 1, 200);
    }
    xcb_disconnect(c);
    return 0;
}
