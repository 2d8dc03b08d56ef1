// The media feed's logic: which MPRIS player on the session bus is the current one, what
// the beacon is told of it and when, and which player method each media button calls. The
// thread that runs it supplies the bus reads through MediaSource.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb {

// The pause before every poll, the first one included.
inline constexpr std::chrono::milliseconds MEDIA_POLL_PERIOD{1200};

// The `media` event's payload.
struct MediaEventPayload {
  bool has = false;  // a current player exists and its title is not empty
  std::string title;
  std::string artist;
  bool playing = false;

  bool operator==(const MediaEventPayload&) const = default;
};

// Compact JSON with the members in the order has, title, artist, playing.
std::string media_payload_json(const MediaEventPayload& payload);

// True for the bus names of media players: org.mpris.MediaPlayer2.* except playerctld's,
// which only mirrors the other players.
bool is_media_player_name(std::string_view name);

// How a player answered one read of a poll.
enum class PlayerAnswer {
  given,   // with the value
  failed,  // with an error, or with a value of another type
  late,    // not within the poll's wait; the answer may still come, or never
};

// One player as a poll found it on the bus.
struct PlayerSeen {
  std::string name;      // its well-known name, org.mpris.MediaPlayer2.*
  std::string owner;     // the unique name of the connection that owns the name
  bool playing = false;  // its PlaybackStatus is "Playing" (read only when given)
  PlayerAnswer status = PlayerAnswer::given;  // how it answered for its PlaybackStatus
};

// The current item of a player as it gave it: xesam:title, and xesam:artist (an array of
// texts, or one text).
struct PlayerMetadata {
  std::string title;
  std::vector<std::string> artists;

  bool operator==(const PlayerMetadata&) const = default;
};

// A player's answer for its current item.
struct MetadataAnswer {
  PlayerAnswer answer = PlayerAnswer::failed;
  PlayerMetadata metadata;  // read only when given
};

// What the beacon is told of the current player: its metadata (nothing when it could not be
// read) and whether it plays. Ill-formed UTF-8 becomes U+FFFD; the artists are joined with
// ", "; the texts are otherwise taken as they are.
MediaEventPayload media_reading(const std::optional<PlayerMetadata>& metadata, bool playing);

// The Player method of a media button's action ("prev", "toggle", "next", matched exactly),
// or nothing for any other action.
std::optional<std::string_view> media_action_method(std::string_view action);

// Keeps the current player from poll to poll. Linux has no system-wide current media
// session, so: the player that started playing most recently wins; when none plays, the
// last current player stays while it is on the bus; otherwise the first in name order.
class CurrentPlayerChoice {
 public:
  // This poll's players, in any order; names that are not media players are ignored, and
  // several names of one connection count as one player (the first in name order). Returns
  // the current player, or nothing when there is none.
  std::optional<PlayerSeen> choose(std::vector<PlayerSeen> players);

 private:
  std::uint64_t poll_ = 0;
  // owner → the poll that first saw it playing in its present run of playing
  std::map<std::string, std::uint64_t> playing_since_;
  std::string current_;  // owner, empty when none
};

// The player the beacon shows, by its owner's unique name: written by the watcher, read by
// the media buttons' threads, so that a press reaches the player on the screen.
class ShownPlayer {
 public:
  void set(std::string owner) {
    std::lock_guard lock(mutex_);
    owner_ = std::move(owner);
  }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return owner_;
  }

 private:
  mutable std::mutex mutex_;
  std::string owner_;
};

// What one poll needs from the session bus and the host.
struct MediaSource {
  virtual ~MediaSource() = default;
  virtual void sleep_poll() = 0;
  // Every media player name on the bus with its owner and how it answered for its
  // PlaybackStatus; nothing when the bus cannot be reached at all.
  virtual std::optional<std::vector<PlayerSeen>> players() = 0;
  // How the player answered for its current item.
  virtual MetadataAnswer metadata(const std::string& owner) = 0;
  // Sends the `media` event to the beacon window; delivery failures are the source's to drop.
  virtual void emit_media(std::string payload) = 0;
};

class MediaWatcher {
 public:
  explicit MediaWatcher(ShownPlayer& shown) : shown_(shown) {}

  // One pass of the watcher's loop: sleep, read the current player, send on a change. A
  // player that answers with an error does not play (its item stays as it reads it); one
  // that answers late stays as the last poll read it, so a slow player neither blinks nor
  // comes back as new.
  void poll(MediaSource& source);

  // What was last sent (the empty state before anything was).
  const MediaEventPayload& state() const { return state_; }

 private:
  // The last reading of one player, by its owner, while it is on the bus.
  struct Reading {
    bool playing = false;
    std::optional<PlayerMetadata> metadata;  // once read as the current player
  };

  ShownPlayer& shown_;
  CurrentPlayerChoice choice_;
  MediaEventPayload state_;
  std::map<std::string, Reading> last_;
};

}  // namespace vb
