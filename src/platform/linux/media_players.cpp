/*
 * Finds MPRIS media players on the session bus, reads their playback status and metadata, and
 * sends them player commands. Property reads go out asynchronously on a private main context and
 * are waited for with a deadline. Each read is numbered, and its answer lands in a slot keyed by
 * owner and property in a shared Answers table; take hands each answer out once, telling late,
 * failed and given answers apart. players lists the bus names, resolves their owners, reads
 * PlaybackStatus once per owner and drops the slots of owners no longer present.
 */
#include "platform/media_players.h"

#include <gio/gio.h>

#include <algorithm>
#include <map>
#include <set>

namespace vb::platform {

namespace {

constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
const int kTimeoutMs = static_cast<int>(kMediaCallTimeout.count());
const int kAnswerLimitMs = static_cast<int>(kMediaAnswerLimit.count());

// Joins owner and property with a newline, e.g. ":1.42" and "Metadata" give ":1.42\nMetadata"; the
// cleanup in players splits the key at the first newline to get the owner back.
std::string slot_key(const std::string& owner, const char* property) {
  return owner + '\n' + property;
}

}  // namespace

// Held through a shared_ptr by the players object and by every pending Read, so the table lives as
// long as any read that may still land in it.
struct MediaPlayers::Answers {
  struct Slot {
    std::uint64_t got = 0;       // the number of the newest read answered
    std::uint64_t reported = 0;  // the number of the answer last handed out
    GVariant* value = nullptr;   // the newest answer's value; none for an error
  };
  std::map<std::string, Slot> slots;
  // Reads are numbered across all slots, so that an answer to a read of a slot since
  // dropped can never pass for a newer one when the slot is made again.
  std::uint64_t last_number = 0;

  Answers() = default;
  Answers(const Answers&) = delete;
  Answers& operator=(const Answers&) = delete;
  // Each slot owns a reference to its value, released here.
  ~Answers() {
    for (auto& [key, slot] : slots) {
      if (slot.value) g_variant_unref(slot.value);
    }
  }

  // The answer that came since the last one handed out, or late when none did.
  std::pair<PlayerAnswer, GVariant*> take(const std::string& key) {
    // operator[] creates an empty slot for an unknown key, and that slot then reports late.
    Slot& slot = slots[key];
    // For example, with got 5 and reported 5 the answer is late; with got 7 the answer is handed
    // out and reported becomes 7, so a second take before any newer answer is late.
    if (slot.got <= slot.reported) return {PlayerAnswer::late, nullptr};
    slot.reported = slot.got;
    return {slot.value ? PlayerAnswer::given : PlayerAnswer::failed, slot.value};
  }
};

namespace {

// The context carried by one asynchronous Get; on_answer takes ownership of it and deletes it.
struct Read {
  std::shared_ptr<MediaPlayers::Answers> answers;
  std::string key;
  std::uint64_t number;
};

// Timeouts from GIO or from the bus, and a missing reply, all count as no answer, as opposed to an
// answer that is an error.
bool no_answer(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

// Stores only answers that are newer than the slot's. A read is dropped if it timed out, if its
// slot was erased meanwhile, or if a read with an equal or higher number has already landed. An
// error other than a timeout stores a null value, which take reports as failed.
void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Read> read(static_cast<Read*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // A read that was never answered leaves the last answer standing.
  const bool answered = reply || !no_answer(error);
  if (error) g_error_free(error);
  const auto it = read->answers->slots.find(read->key);
  // For example, if reads 3 and 5 are sent and 5 answers first, got becomes 5 and the later answer
  // to 3 is discarded.
  if (!answered || it == read->answers->slots.end() || read->number <= it->second.got) {
    if (reply) g_variant_unref(reply);
    return;
  }
  auto& slot = it->second;
  slot.got = read->number;
  if (slot.value) g_variant_unref(slot.value);
  slot.value = nullptr;
  if (reply) {
    // "(v)" unwraps the variant, and the slot keeps a reference to the inner value.
    g_variant_get(reply, "(v)", &slot.value);
    g_variant_unref(reply);
  }
}

// The timer exists only to end a blocking iteration at the deadline, so it removes itself after
// firing once.
gboolean wake(gpointer) {
  return G_SOURCE_REMOVE;
}

}  // namespace

// Asynchronous calls sent on this context are dispatched only while wait iterates it.
MediaPlayers::MediaPlayers()
    : context_(g_main_context_new()), answers_(std::make_shared<Answers>()) {}

MediaPlayers::~MediaPlayers() {
  if (bus_) g_object_unref(bus_);
  g_main_context_unref(context_);
}

// The bus is fetched on first use and kept; if that fails, null is returned and the next call
// tries again.
GDBusConnection* MediaPlayers::bus() {
  if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus_;
}

// Uses bus_ directly, so bus() must first have returned non-null, as players and metadata check
// before calling it.
std::uint64_t MediaPlayers::send_get(const std::string& owner, const char* property) {
  const std::string key = slot_key(owner, property);
  const std::uint64_t number = ++answers_->last_number;
  answers_->slots.try_emplace(key);  // an answer lands only in a slot that is there
  // Pushing the context makes on_answer run on context_ rather than on the default main context.
  g_main_context_push_thread_default(context_);
  // Never started by the bus: a player that has just quit stays quit.
  g_dbus_connection_call(bus_, owner.c_str(), kPlayerPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kPlayerInterface, property), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerLimitMs, nullptr, on_answer,
                         new Read{answers_, key, number});
  g_main_context_pop_thread_default(context_);
  return number;
}

// Iterates context_ until every listed read's number has landed or kTimeoutMs has passed. A timer
// bounds each blocking iteration so that it ends at the deadline.
void MediaPlayers::wait(const std::vector<std::pair<std::string, std::uint64_t>>& sent) {
  const gint64 deadline = g_get_monotonic_time() + kTimeoutMs * G_GINT64_CONSTANT(1000);
  const auto all_answered = [&] {
    return std::all_of(sent.begin(), sent.end(), [&](const auto& read) {
      // An answer to a newer read of the same slot also satisfies the wait; operator[] creates the
      // slot if it was erased.
      return answers_->slots[read.first].got >= read.second;
    });
  };
  g_main_context_push_thread_default(context_);
  while (!all_answered()) {
    const gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) break;
    // The +1 keeps integer division from waking the loop early, e.g. 1500 µs left gives a 2 ms
    // timer.
    GSource* timer = g_timeout_source_new(static_cast<guint>(left / 1000 + 1));
    g_source_set_callback(timer, wake, nullptr, nullptr);
    g_source_attach(timer, context_);
    g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  // Answers of earlier polls that came meanwhile.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
}

// nullopt means no reading this poll (no bus, or the bus timed out); a vector, even an empty one,
// is a reading.
std::optional<std::vector<PlayerSeen>> MediaPlayers::players() {
  GDBusConnection* connection = bus();
  if (!connection) return std::nullopt;
  std::vector<PlayerSeen> out;
  GError* error = nullptr;
  GVariant* names = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr,
      &error);
  if (!names) {
    // A bus too busy to answer in time tells nothing of the players: no reading this poll.
    const bool late = no_answer(error);
    g_error_free(error);
    if (late) return std::nullopt;
    // An error other than a timeout is reported as a reading with no players.
    return out;
  }
  GVariantIter* iter = nullptr;
  g_variant_get(names, "(as)", &iter);
  const char* name = nullptr;
  // "&s" borrows each string from names, so name is valid only until names is released.
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (!is_media_player_name(name)) continue;
    GVariant* owner = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        kTimeoutMs, nullptr, &error);
    if (!owner) {
      const bool late = no_answer(error);
      g_clear_error(&error);
      // A name that vanished between ListNames and GetNameOwner is skipped, while a timeout
      // abandons the whole poll.
      if (!late) continue;  // gone meanwhile
      g_variant_iter_free(iter);
      g_variant_unref(names);
      return std::nullopt;
    }
    PlayerSeen seen;
    seen.name = name;
    const char* unique = nullptr;
    g_variant_get(owner, "(&s)", &unique);
    seen.owner = unique;
    g_variant_unref(owner);
    out.push_back(std::move(seen));
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);

  // One read for each connection, however many names it owns; all of them at once.
  std::set<std::string> owners;
  std::vector<std::pair<std::string, std::uint64_t>> sent;
  for (const PlayerSeen& p : out) {
    // Several names can share one owner connection, which gets a single read.
    if (owners.insert(p.owner).second) {
      sent.emplace_back(slot_key(p.owner, "PlaybackStatus"), send_get(p.owner, "PlaybackStatus"));
    }
  }
  wait(sent);
  std::map<std::string, std::pair<PlayerAnswer, bool>> status;
  for (const std::string& owner : owners) {
    auto [answer, value] = answers_->take(slot_key(owner, "PlaybackStatus"));
    bool playing = false;
    if (answer == PlayerAnswer::given) {
      // A status that is not a string counts as failed, and only "Playing" counts as playing.
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        playing = g_strcmp0(g_variant_get_string(value, nullptr), "Playing") == 0;
      } else {
        answer = PlayerAnswer::failed;
      }
    }
    status[owner] = {answer, playing};
  }
  // Every name of the same owner gets that owner's status.
  for (PlayerSeen& p : out) std::tie(p.status, p.playing) = status[p.owner];

  // The answers of players that have left the bus are of no more use.
  std::erase_if(answers_->slots, [&](const auto& slot) {
    // Slots of any property, Metadata included, are freed when their owner was not seen in this
    // poll.
    const std::string owner = slot.first.substr(0, slot.first.find('\n'));
    if (owners.count(owner)) return false;
    if (slot.second.value) g_variant_unref(slot.second.value);
    return true;
  });
  return out;
}

// Sends one Get of Metadata and waits for it. Late and failed answers are passed on, and a value
// that is not a vardict counts as failed. The title is read only when it is a string; the artist
// is accepted as a string array or as a single string.
MetadataAnswer MediaPlayers::metadata(const std::string& owner) {
  GDBusConnection* connection = bus();
  if (!connection) return {};
  const std::string key = slot_key(owner, "Metadata");
  wait({{key, send_get(owner, "Metadata")}});
  const auto [answer, dict] = answers_->take(key);
  if (answer != PlayerAnswer::given) return {answer, {}};
  if (!g_variant_is_of_type(dict, G_VARIANT_TYPE_VARDICT)) return {PlayerAnswer::failed, {}};
  MetadataAnswer out{PlayerAnswer::given, {}};
  if (GVariant* title = g_variant_lookup_value(dict, "xesam:title", G_VARIANT_TYPE_STRING)) {
    out.metadata.title = g_variant_get_string(title, nullptr);
    g_variant_unref(title);
  }
  if (GVariant* artist = g_variant_lookup_value(dict, "xesam:artist", nullptr)) {
    if (g_variant_is_of_type(artist, G_VARIANT_TYPE_STRING_ARRAY)) {
      gsize n = 0;
      const gchar** parts = g_variant_get_strv(artist, &n);
      for (gsize i = 0; i < n; ++i) out.metadata.artists.emplace_back(parts[i]);
      g_free(parts);
    } else if (g_variant_is_of_type(artist, G_VARIANT_TYPE_STRING)) {
      out.metadata.artists.emplace_back(g_variant_get_string(artist, nullptr));
    }
    g_variant_unref(artist);
  }
  return out;
}

// Calls an argument-less player method synchronously without auto-starting the player; the reply
// and any error are ignored.
void MediaPlayers::call(const std::string& owner, std::string_view method) {
  GDBusConnection* connection = bus();
  if (!connection) return;
  const std::string name(method);
  GVariant* answer = g_dbus_connection_call_sync(
      connection, owner.c_str(), kPlayerPath, kPlayerInterface, name.c_str(), nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, nullptr);
  if (answer) g_variant_unref(answer);
}

}  // namespace vb::platform
