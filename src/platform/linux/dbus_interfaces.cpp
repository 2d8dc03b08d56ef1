#include "platform/linux/dbus_interfaces.h"

#include "dbus_interfaces_resource.h"

namespace vb::platform {
namespace {

// The description of `interface` from the compiled-in dbus/INTERFACE.xml, as a new reference;
// nullptr when the file or the interface is not there.
GDBusInterfaceInfo* compiled_interface_info(const char* interface) {
  const std::string path = std::string("/vb/dbus/") + interface + ".xml";
  GBytes* xml = g_resource_lookup_data(vb_dbus_get_resource(), path.c_str(),
                                       G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (xml == nullptr) return nullptr;
  // The bytes of a resource end with a NUL past their size, so they read as a C string.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      static_cast<const char*>(g_bytes_get_data(xml, nullptr)), nullptr);
  g_bytes_unref(xml);
  if (node == nullptr) return nullptr;
  GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node, interface);
  if (info != nullptr) g_dbus_interface_info_ref(info);
  g_dbus_node_info_unref(node);
  return info;
}

}  // namespace

guint export_interface(GDBusConnection* bus, const char* path, const char* interface,
                       const GDBusInterfaceVTable& vtable, gpointer user_data, std::string* error) {
  GDBusInterfaceInfo* info = compiled_interface_info(interface);
  if (info == nullptr) {
    *error = std::string("the description of ") + interface + " is missing from the program";
    return 0;
  }
  GError* err = nullptr;
  const guint registration =
      g_dbus_connection_register_object(bus, path, info, &vtable, user_data, nullptr, &err);
  g_dbus_interface_info_unref(info);
  if (registration == 0) {
    *error = err->message;
    g_error_free(err);
  }
  return registration;
}

}  // namespace vb::platform
