// The D-Bus interfaces that the program exports, described by the XML files in dbus/ and
// compiled into the program as a GResource.
#pragma once

#include <gio/gio.h>

#include <string>

namespace vb::platform {

// Exports an object at `path` on `bus` with the interface `interface` as the compiled-in file
// dbus/INTERFACE.xml describes it; its method calls and property reads go to `vtable` with
// `user_data`. Returns the registration (for g_dbus_connection_unregister_object), or 0 with
// the reason in `*error`.
guint export_interface(GDBusConnection* bus, const char* path, const char* interface,
                       const GDBusInterfaceVTable& vtable, gpointer user_data, std::string* error);

}  // namespace vb::platform
