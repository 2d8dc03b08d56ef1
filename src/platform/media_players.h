// The MPRIS media players on the session bus. Every call waits at most kMediaCallTimeout for
// its answer and counts a late one as failed, so one hung player holds up no caller for long.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/media_session.h"

struct _GDBusConnection;

namespace vb::platform {

inline constexpr std::chrono::milliseconds kMediaCallTimeout{1000};

class MediaPlayers {
 public:
  MediaPlayers() = default;
  ~MediaPlayers();
  MediaPlayers(const MediaPlayers&) = delete;
  MediaPlayers& operator=(const MediaPlayers&) = delete;

  // Every media player name on the bus that answered with its PlaybackStatus, with the
  // unique name of its owner; nothing when the session bus cannot be reached.
  std::optional<std::vector<PlayerSeen>> players();

  // The current item of the player owned by `owner`, nothing when it cannot be read.
  std::optional<PlayerMetadata> metadata(const std::string& owner);

  // Calls a method without arguments of the player's org.mpris.MediaPlayer2.Player
  // interface; its answer is not looked at.
  void call(const std::string& owner, std::string_view method);

 private:
  _GDBusConnection* bus();
  _GDBusConnection* bus_ = nullptr;
};

}  // namespace vb::platform
