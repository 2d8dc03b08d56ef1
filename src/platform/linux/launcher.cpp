/*
 * Opens files and folders with the desktop's default handlers through GIO. Each launch goes
 * through a launch context that unsets the variables meant only for the web process, so the
 * launched program does not inherit them. Revealing a file asks the FileManager1 service on the
 * session bus to show it, and opens the file's parent folder instead when there is no bus or the
 * call fails.
 */
#include "platform/launcher.h"

#include <gio/gio.h>

#include "platform/linux/web_process_env.h"

namespace vb::platform {
namespace {

void launch_uri(const char* uri) {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : web_process_only_variables()) {
    g_app_launch_context_unsetenv(context, name.c_str());
  }
  // The launch is asynchronous and has no callback, so a failed launch is not reported to the
  // caller.
  g_app_info_launch_default_for_uri_async(uri, context, nullptr, nullptr, nullptr);
  g_object_unref(context);
}

void open_parent_folder(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* dir_uri = g_filename_to_uri(dir, nullptr, nullptr);
  if (dir_uri) launch_uri(dir_uri);
  g_free(dir_uri);
  g_free(dir);
}

}  // namespace

void open_with_default_app(const std::string& path) {
  // A relative path gives no URI, and nothing is opened.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return;  // not an absolute path
  launch_uri(uri);
  g_free(uri);
}

void show_in_file_manager(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const char* uris[] = {uri, nullptr};
  struct Pending {
    std::string path;
  };
  // Pending owns a copy of the path so the callback can still use it after this function returns;
  // it is deleted exactly once, either in the callback or in the no-bus branch.
  auto* pending = new Pending{path};
  auto shown = +[](GObject* source, GAsyncResult* res, gpointer p) {
    auto* pending = static_cast<Pending*>(p);
    GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
    if (r) {
      g_variant_unref(r);
    } else {
      // No file manager answers on the bus: open the folder that holds the file.
      open_parent_folder(pending->path);
    }
    delete pending;
  };
  if (bus) {
    // The call times out after 5000 ms; a timeout or an error reply also leads to the
    // parent-folder fallback.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           nullptr, shown, pending);
    g_object_unref(bus);
  } else {
    open_parent_folder(path);
    delete pending;
  }
  g_free(uri);
}

}  // namespace vb::platform
