/*
 * Asks an X11 window manager to show one window on all desktops, speaking xcb over the connection
 * Qt already holds. joinAll resolves the atoms, writes the desktop property on the window and then
 * sends client messages to its root window. The helpers answer XCB_ATOM_NONE or XCB_WINDOW_NONE
 * when a reply fails, and joinAll uses those values to give up or to skip a request.
 */
#include "prompter/PrompterWorkspaces.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vivevod {

namespace {

xcb_atom_t workspaceAtom(xcb_connection_t* connection, const char* name) {
    // The 0 means the server creates the atom when it doesn't exist yet, so a missing name is not
    // an error.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    // xcb hands over replies allocated with malloc, so the atom is copied out before the reply is
    // freed.
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_query_tree_reply_t* reply =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (reply == nullptr) {
        return XCB_WINDOW_NONE;
    }
    const xcb_window_t root = reply->root;
    std::free(reply);
    return root;
}

void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                xcb_atom_t type, uint32_t first, uint32_t second) {
    xcb_client_message_event_t message;
    // Clears the fields not set below as well, since xcb_send_event sends the whole 32-byte event.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = first;
    message.data.data32[1] = second;
    message.data.data32[2] = 0;
    message.data.data32[3] = 1;  // from a normal application
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

}  // namespace

bool PrompterWorkspaces::joinAll(QWidget* window) {
    if (window == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        return false;
    }
    // winId() creates the native window if there is none yet, so the property can be set before
    // the window is shown.
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t desktop = workspaceAtom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t state = workspaceAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = workspaceAtom(connection, "_NET_WM_STATE_STICKY");
    if (id == XCB_WINDOW_NONE || desktop == XCB_ATOM_NONE) {
        return false;
    }
    const uint32_t all = allDesktops;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &all);
    if (const xcb_window_t root = rootOf(connection, id); root != XCB_WINDOW_NONE) {
        sendToRoot(connection, root, id, desktop, all, 0);
        if (state != XCB_ATOM_NONE && sticky != XCB_ATOM_NONE) {
            sendToRoot(connection, root, id, state, 1 /* add */, sticky);
        }
    }
    // xcb buffers requests, and the flush sends them now. The true that follows means they were
    // issued, not that the window manager honoured them.
    xcb_flush(connection);
    return true;
}

}  // namespace vivevod
