// The MPRIS media players on the session bus. A poll first asks the bus daemon for its names
// and then for the owner of each player's name, one question after another (each answered by
// the daemon, not by a player, and waited for at most kMediaCallTimeout). Then the players
// themselves are read: their PlaybackStatus reads go out to all of them at once and are
// waited for together, at most kMediaCallTimeout; a read not answered by then counts as late,
// and its answer, should it come later, is the next poll's reading. So one hung player holds
// up no caller for long, and a slow one is still seen.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/media_session.h"

struct _GDBusConnection;
struct _GMainContext;

namespace vb::platform {

inline constexpr std::chrono::milliseconds kMediaCallTimeout{1000};
// How long a late answer is still waited for, behind the polls.
inline constexpr std::chrono::milliseconds kMediaAnswerLimit{5000};

class MediaPlayers {
 public:
  MediaPlayers();
  ~MediaPlayers();
  MediaPlayers(const MediaPlayers&) = delete;
  MediaPlayers& operator=(const MediaPlayers&) = delete;

  // Every media player name on the bus with the unique name of its owner and how it
  // answered for its PlaybackStatus; nothing when the session bus cannot be reached or does
  // not tell its names or their owners in time. The names' owners are asked for one after
  // another; the players' status reads are waited for together.
  std::optional<std::vector<PlayerSeen>> players();

  // How the player owned by `owner` answered for its current item.
  MetadataAnswer metadata(const std::string& owner);

  // Calls a method without arguments of the player's org.mpris.MediaPlayer2.Player
  // interface; its answer is not looked at.
  void call(const std::string& owner, std::string_view method);

  // The answers to this object's reads, shared with the reads still on their way.
  struct Answers;

 private:
  _GDBusConnection* bus();
  // Sends a Get of the property to `owner`; the answer lands in `answers_`.
  std::uint64_t send_get(const std::string& owner, const char* property);
  // Runs the reads' answers in until those of `sent` have come or the call time-out passed.
  void wait(const std::vector<std::pair<std::string, std::uint64_t>>& sent);

  _GDBusConnection* bus_ = nullptr;
  // The reads' answers are taken on this thread's own context, never on the main loop.
  _GMainContext* context_;
  std::shared_ptr<Answers> answers_;
};

}  // namespace vb::platform
