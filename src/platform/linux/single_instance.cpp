#include "platform/linux/single_instance.h"

#include <cstring>
#include <string>

#include "platform/paths.h"

namespace vb::platform {
namespace {

// How long a launch waits for the bus, and a second launch for the running instance, before
// it goes on without an answer: a stopped or busy first instance must not hold it up.
constexpr int kBusTimeoutMs = 2000;

// RequestName's flag and answer.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kExists = 3;  // another process owns the name

// The object path GApplication exports the application under.
std::string app_object_path(const std::string& app_id) {
  std::string path = "/" + app_id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

// This process's own argument vector, for the running instance.
GVariant* own_arguments() {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("aay"));
  std::string error;
  if (auto own = process_arguments(&error)) {
    for (const std::string& arg : *own) {
      g_variant_builder_add_value(&args, g_variant_new_bytestring(arg.c_str()));
    }
  }
  return g_variant_builder_end(&args);
}

// Hands this launch to the instance that owns the name: its command line with our argument
// vector and working folder, as GApplication's own remote launch sends it. Whatever the
// answer, or none within the wait, this launch is done.
void hand_over(GDBusConnection* bus, const std::string& app_id) {
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
  gchar* cwd = g_get_current_dir();
  g_variant_builder_add(&platform, "{sv}", "cwd", g_variant_new_bytestring(cwd));
  g_free(cwd);
  const std::string path = app_object_path(app_id);
  const std::string reply_path = path + "/CommandLine";
  GVariant* reply = g_dbus_connection_call_sync(
      bus, app_id.c_str(), path.c_str(), "org.gtk.Application", "CommandLine",
      g_variant_new("(o@aay@a{sv})", reply_path.c_str(), own_arguments(),
                    g_variant_builder_end(&platform)),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

void call_bus_daemon(GDBusConnection* bus, const char* method, GVariant* args) {
  if (!bus) return g_variant_unref(g_variant_ref_sink(args));
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace

SingleInstance::~SingleInstance() {
  if (bus_) g_object_unref(bus_);
}

SingleInstance::Outcome SingleInstance::claim(std::string& error) {
  GError* err = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus_) {
    error = std::string("no session bus: ") + err->message;
    g_error_free(err);
    return Outcome::failed;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", app_id_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &err);
  if (!reply) {
    error = std::string("the application name cannot be registered: ") + err->message;
    g_error_free(err);
    return Outcome::failed;
  }
  guint32 owner = 0;
  g_variant_get(reply, "(u)", &owner);
  g_variant_unref(reply);
  if (owner == kExists) {
    hand_over(bus_, app_id_);
    return Outcome::handed_over;
  }
  return Outcome::primary;
}

void SingleInstance::release() {
  call_bus_daemon(bus_, "ReleaseName", g_variant_new("(s)", app_id_.c_str()));
}

void SingleInstance::reclaim() {
  call_bus_daemon(bus_, "RequestName", g_variant_new("(su)", app_id_.c_str(), kDoNotQueue));
}

}  // namespace vb::platform
