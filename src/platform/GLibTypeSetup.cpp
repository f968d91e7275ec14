#include "platform/GLibTypeSetup.h"

// glib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace vivevod {

void GLibTypeSetup::prepare() {
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    // GObject's own class first: it makes the pool where every class and interface keeps its
    // properties. Then interfaces before the classes that implement them, and a property's type
    // before the class that has the property (the proxy has a connection; libsecret's service
    // is a proxy).
    g_type_class_unref(g_type_class_ref(G_TYPE_OBJECT));
    const GType interfaces[] = {G_TYPE_INITABLE, G_TYPE_ASYNC_INITABLE, G_TYPE_DBUS_INTERFACE,
                                G_TYPE_NETWORK_MONITOR};
    for (const GType type : interfaces) {
        g_type_default_interface_unref(g_type_default_interface_ref(type));
    }
    const GType classes[] = {
        G_TYPE_TASK,
        G_TYPE_CANCELLABLE,
        G_TYPE_DBUS_CONNECTION_FLAGS,
        G_TYPE_DBUS_CAPABILITY_FLAGS,
        G_TYPE_DBUS_PROXY_FLAGS,
        G_TYPE_BUS_TYPE,
        G_TYPE_DBUS_AUTH_OBSERVER,
        G_TYPE_DBUS_MESSAGE,
        G_TYPE_DBUS_METHOD_INVOCATION,
        G_TYPE_DBUS_CONNECTION,
        G_TYPE_DBUS_PROXY,
        G_TYPE_DBUS_OBJECT_PROXY,
        G_TYPE_DBUS_OBJECT_MANAGER_CLIENT,
        G_TYPE_SOCKET_ADDRESS,
        G_TYPE_SOCKET,
        SECRET_TYPE_SERVICE,
        SECRET_TYPE_COLLECTION,
        SECRET_TYPE_ITEM,
        SECRET_TYPE_PROMPT,
    };
    for (const GType type : classes) {
        g_type_class_unref(g_type_class_ref(type));
    }
}

}  // namespace vivevod
