/*
 * Holds the media feed's logic. Each MediaWatcher::poll sleeps, lists the players, and folds each
 * player's PlaybackStatus answer into its last reading. CurrentPlayerChoice then picks the current
 * player, its owner goes to ShownPlayer, and only that player's metadata is read. The payload is
 * emitted only when it differs from the last one sent.
 */
#include "core/media_session.h"

#include <algorithm>
#include <set>

#include "core/json_text.h"
#include "core/utf8_text.h"

namespace vb {

std::string media_payload_json(const MediaEventPayload& payload) {
  return JsonObjectWriter()
      .add_bool("has", payload.has)
      .add_string("title", payload.title)
      .add_string("artist", payload.artist)
      .add_bool("playing", payload.playing)
      .finish();
}

bool is_media_player_name(std::string_view name) {
  constexpr std::string_view prefix = "org.mpris.MediaPlayer2.";
  // The name must be longer than the prefix, so the bare prefix is rejected.
  return name.size() > prefix.size() && name.starts_with(prefix) &&
         name != "org.mpris.MediaPlayer2.playerctld";
}

MediaEventPayload media_reading(const std::optional<PlayerMetadata>& metadata, bool playing) {
  MediaEventPayload out;
  out.playing = playing;
  if (metadata) {
    out.title = utf8_lossy(metadata->title);
    for (std::size_t i = 0; i < metadata->artists.size(); ++i) {
      if (i) out.artist += ", ";
      out.artist += utf8_lossy(metadata->artists[i]);
    }
  }
  // `has` depends only on the title, so metadata with artists and an empty title gives has=false
  // with the artist text still filled.
  out.has = !out.title.empty();
  return out;
}

std::optional<std::string_view> media_action_method(std::string_view action) {
  if (action == "prev") return "Previous";
  if (action == "toggle") return "PlayPause";
  if (action == "next") return "Next";
  return std::nullopt;
}

std::optional<PlayerSeen> CurrentPlayerChoice::choose(std::vector<PlayerSeen> players) {
  // poll_ counts calls from 1 and serves as the time at which playing began.
  ++poll_;
  std::erase_if(players, [](const PlayerSeen& p) { return !is_media_player_name(p.name); });
  std::sort(players.begin(), players.end(),
            [](const PlayerSeen& a, const PlayerSeen& b) { return a.name < b.name; });
  std::set<std::string> owners;
  // After sorting by name, set insertion keeps only the first name of each owner and drops the
  // rest.
  std::erase_if(players, [&](const PlayerSeen& p) { return !owners.insert(p.owner).second; });

  // The map is rebuilt from this poll's playing players only. A player that pauses and resumes
  // gets the new poll number, so it counts as the newest start.
  std::map<std::string, std::uint64_t> since;
  for (const PlayerSeen& p : players) {
    if (!p.playing) continue;
    const auto it = playing_since_.find(p.owner);
    since[p.owner] = it == playing_since_.end() ? poll_ : it->second;
  }
  playing_since_ = std::move(since);

  // Among those that play: the latest start; on a tie the current one, else name order.
  const PlayerSeen* best = nullptr;
  for (const PlayerSeen& p : players) {
    if (!p.playing) continue;
    if (!best) {
      best = &p;
      continue;
    }
    const std::uint64_t a = playing_since_[p.owner];
    const std::uint64_t b = playing_since_[best->owner];
    // The comparison is strict, so if A and B both started at poll 5, the current one wins, and if
    // neither is current, the first in name order stays.
    if (a > b || (a == b && p.owner == current_)) best = &p;
  }
  // When nothing plays, the current owner is kept if it is still listed, and otherwise the first
  // player by name is taken.
  if (!best) {
    for (const PlayerSeen& p : players) {
      if (p.owner == current_) best = &p;
    }
  }
  if (!best && !players.empty()) best = &players.front();

  if (!best) {
    current_.clear();
    return std::nullopt;
  }
  current_ = best->owner;
  return *best;
}

void MediaWatcher::poll(MediaSource& source) {
  source.sleep_poll();
  std::optional<std::vector<PlayerSeen>> players = source.players();
  if (!players) return;  // no bus: try again at the next poll

  std::map<std::string, Reading> seen;
  for (PlayerSeen& p : *players) {
    Reading& was = last_[p.owner];
    // A late answer reuses the last poll's value. For an owner new to last_, that is a default
    // Reading, so it counts as not playing.
    if (p.status == PlayerAnswer::failed) p.playing = false;
    if (p.status == PlayerAnswer::late) p.playing = was.playing;
    seen[p.owner] = {p.playing, was.metadata};
  }
  // Players that left the bus are forgotten; a name that comes back has a new owner.
  last_ = std::move(seen);

  const std::optional<PlayerSeen> current = choice_.choose(*players);
  shown_.set(current ? current->owner : std::string());

  MediaEventPayload reading;
  if (current) {
    Reading& was = last_[current->owner];
    const MetadataAnswer answer = source.metadata(current->owner);
    // A late metadata answer keeps the item read earlier, and a failed one clears it.
    if (answer.answer == PlayerAnswer::given) was.metadata = answer.metadata;
    if (answer.answer == PlayerAnswer::failed) was.metadata.reset();
    reading = media_reading(was.metadata, current->playing);
  }
  // An unchanged reading sends nothing. A poll with no bus returned earlier and also leaves state_
  // and the shown player as they were.
  if (reading == state_) return;
  state_ = reading;
  source.emit_media(media_payload_json(state_));
}

}  // namespace vb
