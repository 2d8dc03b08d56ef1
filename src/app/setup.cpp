// The setup sequence: settings, shared state, the beacon's place and click-through, the
// tray, the background threads, and the settings window on a first run.
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "core/app_config.h"
#include "core/file_io.h"
#include "core/settings.h"
#include "core/utf8_text.h"
#include "platform/assets.h"
#include "platform/hook_server.h"
#include "platform/paths.h"
#include "platform/threads.h"

namespace vb::app {
namespace {

// The settings of the file, or nothing when it is missing, unreadable or invalid.
std::optional<Settings> load_settings() {
  auto path = settings_path();
  if (!path) return std::nullopt;
  std::error_code ec;
  auto text = read_file(*path, ec);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return settings_from_text(*text).settings;
}

void build_tray(App& app) {
  platform::TrayConfig cfg;
  cfg.id = "main";
  cfg.tooltip = kProductName;
  if (auto icon = platform::load_asset("/icon.png")) cfg.icon_png = std::move(icon->bytes);
  cfg.items = {{"settings", "Настройки"},
               {"toggle", "Скрыть / показать маячок"},
               {"update", "Проверить обновления"},
               {"quit", "Выход"}};
  cfg.on_menu = [&app](const std::string& id) {
    platform::Host& host = *app.host;
    if (id == "quit") {
      host.exit(0);
    } else if (id == "toggle") {
      if (!host.exists(kBeaconLabel)) return;
      if (host.is_visible(kBeaconLabel)) {
        host.hide(kBeaconLabel);
      } else {
        host.show(kBeaconLabel);
      }
    } else if (id == "settings") {
      open_settings_window(app);
    }
  };
  cfg.on_activate = [&app] { open_settings_window(app); };
  std::string error;
  app.tray = platform::Tray::create(std::move(cfg), &error);
  if (!app.tray) {
    std::fprintf(stderr, "Varrow Beacon: the tray cannot be built: %s\n", error.c_str());
    std::abort();
  }
}

}  // namespace

void setup_app(App& app) {
  platform::Host& host = *app.host;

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
    platform::run_hook_server(
        [&host](std::string payload) { host.emit_to(kBeaconLabel, "notify", std::move(payload)); });
  });

  if (first_run) open_settings_window(app);
}

}  // namespace vb::app
