#include "platform/linux/dbus_interfaces.h"

#include <string>

#include "dbus_interfaces_resource.h"

namespace vb::platform {

GDBusInterfaceInfo* compiled_interface_info(const char* file, const char* interface) {
  const std::string path = std::string("/vb/dbus/") + file;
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

}  // namespace vb::platform
