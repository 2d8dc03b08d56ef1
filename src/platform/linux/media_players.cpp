#include "platform/media_players.h"

#include <gio/gio.h>

namespace vb::platform {
namespace {

constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
const int kTimeoutMs = static_cast<int>(kMediaCallTimeout.count());

// A property of the player's Player interface, with the unique name of the connection that
// answered (the bus daemon stamps it on every reply), or nothing on failure or time-out.
GVariant* get_property(GDBusConnection* bus, const std::string& destination, const char* name,
                       std::string* owner) {
  GDBusMessage* call = g_dbus_message_new_method_call(destination.c_str(), kPlayerPath,
                                                      "org.freedesktop.DBus.Properties", "Get");
  g_dbus_message_set_body(call, g_variant_new("(ss)", kPlayerInterface, name));
  GDBusMessage* reply = g_dbus_connection_send_message_with_reply_sync(
      bus, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kTimeoutMs, nullptr, nullptr, nullptr);
  g_object_unref(call);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  GVariant* body = g_dbus_message_get_body(reply);
  if (g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN && body &&
      g_variant_is_of_type(body, G_VARIANT_TYPE("(v)"))) {
    g_variant_get(body, "(v)", &value);
    if (owner) {
      const char* sender = g_dbus_message_get_sender(reply);
      *owner = sender ? sender : "";
    }
  }
  g_object_unref(reply);
  return value;
}

}  // namespace

MediaPlayers::~MediaPlayers() {
  if (bus_) g_object_unref(bus_);
}

GDBusConnection* MediaPlayers::bus() {
  if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus_;
}

std::optional<std::vector<PlayerSeen>> MediaPlayers::players() {
  GDBusConnection* connection = bus();
  if (!connection) return std::nullopt;
  std::vector<PlayerSeen> out;
  GVariant* names = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr,
      nullptr);
  if (!names) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(names, "(as)", &iter);
  const char* name = nullptr;
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (!is_media_player_name(name)) continue;
    PlayerSeen seen;
    seen.name = name;
    GVariant* status = get_property(connection, seen.name, "PlaybackStatus", &seen.owner);
    if (!status) continue;  // gone, hung or not a player after all
    seen.playing = g_variant_is_of_type(status, G_VARIANT_TYPE_STRING) &&
                   g_strcmp0(g_variant_get_string(status, nullptr), "Playing") == 0;
    g_variant_unref(status);
    if (!seen.owner.empty()) out.push_back(std::move(seen));
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return out;
}

std::optional<PlayerMetadata> MediaPlayers::metadata(const std::string& owner) {
  GDBusConnection* connection = bus();
  if (!connection) return std::nullopt;
  GVariant* dict = get_property(connection, owner, "Metadata", nullptr);
  if (!dict) return std::nullopt;
  PlayerMetadata out;
  if (g_variant_is_of_type(dict, G_VARIANT_TYPE_VARDICT)) {
    if (GVariant* title = g_variant_lookup_value(dict, "xesam:title", G_VARIANT_TYPE_STRING)) {
      out.title = g_variant_get_string(title, nullptr);
      g_variant_unref(title);
    }
    if (GVariant* artist = g_variant_lookup_value(dict, "xesam:artist", nullptr)) {
      if (g_variant_is_of_type(artist, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize n = 0;
        const gchar** parts = g_variant_get_strv(artist, &n);
        for (gsize i = 0; i < n; ++i) out.artists.emplace_back(parts[i]);
        g_free(parts);
      } else if (g_variant_is_of_type(artist, G_VARIANT_TYPE_STRING)) {
        out.artists.emplace_back(g_variant_get_string(artist, nullptr));
      }
      g_variant_unref(artist);
    }
  }
  g_variant_unref(dict);
  return out;
}

void MediaPlayers::call(const std::string& owner, std::string_view method) {
  GDBusConnection* connection = bus();
  if (!connection) return;
  const std::string name(method);
  GVariant* answer = g_dbus_connection_call_sync(
      connection, owner.c_str(), kPlayerPath, kPlayerInterface, name.c_str(), nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr);
  if (answer) g_variant_unref(answer);
}

}  // namespace vb::platform
