// The setup sequence: settings, shared state, the beacon's place and click-through, the
// tray, the background threads, and the settings window on a first run.
#include "app/app.h"
#include "core/app_config.h"
#include "core/settings.h"
#include "platform/autostart.h"
#include "platform/file_io.h"
#include "platform/hook_server.h"
#include "platform/paths.h"
#include "platform/self_update.h"
#include "platform/threads.h"

namespace vb::app {
namespace {

// Temporary files of writes that a kill cut short, in the program's own folders, and the
// previous program that an update kept beside this one until this one ran.
void remove_leftovers() {
  if (auto path = settings_path()) platform::remove_stale_temporaries(*path);
  platform::remove_stale_autostart_temporaries(kProductName);
  platform::remove_update_leftovers();
}

}  // namespace

void setup_app(App& app) {
  platform::Host& host = *app.host;

  remove_leftovers();
  std::optional<Settings> loaded = load_settings();
  const bool first_run = !loaded;
  if (first_run) {
    loaded = default_settings();
    save_settings_file(*loaded);
    apply_autostart(loaded->autostart);
  }
  app.state.store(new AppState(*loaded));

  if (host.exists(kBeaconLabel)) {
    place_beacon_window(host);
    host.set_ignore_cursor(kBeaconLabel, true);
    platform::spawn_detached([&host] { track_cursor(host); });
  }

  build_tray(app);

  if (auto downloads = platform::downloads_dir()) {
    platform::spawn_detached([&app, folder = downloads->string()]() mutable {
      watch_downloads(app, std::move(folder));
    });
  }

  platform::spawn_detached([&app] { watch_media_session(app); });
  platform::spawn_detached([&host] {
    platform::run_hook_server(HOOK_PORT, [&host](std::string payload) {
      host.emit_to(kBeaconLabel, kNotifyEvent, std::move(payload));
    });
  });

  platform::spawn_detached([&app] { run_update_schedule(app); });

  if (first_run) open_settings_window(app);
}

}  // namespace vb::app
