// The D-Bus interfaces that the program exports, described by the XML files in dbus/ and
// compiled into the program as a GResource.
#pragma once

#include <gio/gio.h>

namespace vb::platform {

// The description of `interface` from the compiled-in file `file` ("com.canonical.dbusmenu.xml"),
// as a new reference for the caller; nullptr when the file or the interface is not there.
GDBusInterfaceInfo* compiled_interface_info(const char* file, const char* interface);

}  // namespace vb::platform
