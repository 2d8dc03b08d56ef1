// The media feed's threads: the watcher, which polls the session bus's media players and
// tells the beacon what the current one plays, and the media button presses.
#include <cstdio>
#include <thread>

#include "app/app.h"
#include "core/app_config.h"
#include "core/media_session.h"
#include "platform/media_players.h"
#include "platform/threads.h"

namespace vb::app {
namespace {

class BusSource : public MediaSource {
 public:
  explicit BusSource(platform::Host& host) : host_(host) {}

  void sleep_poll() override { std::this_thread::sleep_for(MEDIA_POLL_PERIOD); }
  std::optional<std::vector<PlayerSeen>> players() override { return players_.players(); }
  MetadataAnswer metadata(const std::string& owner) override { return players_.metadata(owner); }
  void emit_media(std::string payload) override {
    host_.emit_to(kBeaconLabel, "media", std::move(payload));
  }

 private:
  platform::Host& host_;
  platform::MediaPlayers players_;
};

}  // namespace

void watch_media_session(App& app) {
  BusSource source(*app.host);
  MediaWatcher watcher(app.shown_player);
  for (;;) watcher.poll(source);
}

void run_media_command(App& app, const std::string& action) {
  // The player the beacon shows, not a choice of this thread's own: the press must reach
  // the player on the screen.
  const std::string owner = app.shown_player.get();
  if (owner.empty()) return;
  const std::optional<std::string_view> method = media_action_method(action);
  if (!method) return;
  platform::MediaPlayers().call(owner, *method);
}

void start_media_command(App& app, std::string action) {
  // A press waits on a player that may not answer: it takes a worker of the media lane, not
  // a thread of its own per press, and never the lane that opens windows. Losing one press
  // is better than losing the program.
  if (auto error = platform::run_task(TaskLane::kMedia, [&app, action = std::move(action)] {
        run_media_command(app, action);
      })) {
    std::fprintf(stderr, "media button press dropped: %s\n", error->c_str());
  }
}

}  // namespace vb::app
