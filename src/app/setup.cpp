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
#include "platform/autostart.h"
#include "platform/hook_server.h"
#include "platform/paths.h"
#include "platform/self_update.h"
#include "platform/threads.h"

namespace vb::app {
namespace {

// Keeps a settings file that cannot be used as settings.json.broken (the newest such file
// wins) before the defaults are written over its name: a hand-edited file with one slip
// in it still holds the user's choices.
void set_aside_unusable(const std::filesystem::path& path, const std::string& why) {
  std::filesystem::path broken = path;
  broken += ".broken";
  std::error_code ec;
  std::filesystem::rename(path, broken, ec);
  if (ec) {
    std::fprintf(stderr,
                 "Varrow Beacon: %s cannot be used (%s) nor moved aside (%s); the defaults "
                 "take its place\n",
                 path.c_str(), why.c_str(), os_error_text(ec).c_str());
  } else {
    std::fprintf(stderr,
                 "Varrow Beacon: %s cannot be used (%s); it was moved to %s and the defaults "
                 "take its place\n",
                 path.c_str(), why.c_str(), broken.c_str());
  }
}

// The settings of the file, or nothing when it is missing, unreadable or invalid; a file
// that is there but cannot be used is moved aside.
std::optional<Settings> load_settings() {
  auto path = settings_path();
  if (!path) return std::nullopt;
  std::error_code ec;
  auto text = read_file(*path, ec, kSettingsFileLimit);
  if (!text) {
    if (ec != std::errc::no_such_file_or_directory) set_aside_unusable(*path, os_error_text(ec));
    return std::nullopt;
  }
  if (!is_valid_utf8(*text)) {
    set_aside_unusable(*path, "not UTF-8");
    return std::nullopt;
  }
  SettingsResult read = settings_from_text(*text);
  if (!read.ok()) set_aside_unusable(*path, read.error);
  return read.settings;
}

// Temporary files of writes that a kill cut short, in the program's own folders, and the
// previous program that an update kept beside this one until this one ran.
void remove_leftovers() {
  if (auto path = settings_path()) remove_stale_temporaries(*path);
  platform::remove_stale_autostart_temporaries();
  platform::remove_update_leftovers();
}

}  // namespace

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
    } else if (id == "update") {
      run_tray_update_check(app);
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
    platform::run_hook_server(
        [&host](std::string payload) { host.emit_to(kBeaconLabel, "notify", std::move(payload)); });
  });

  platform::spawn_detached([&app] { run_update_schedule(app); });

  if (first_run) open_settings_window(app);
}

}  // namespace vb::app
