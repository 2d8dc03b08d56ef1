// The tray icon and its menu, built once by the setup sequence.
#include "app/tray_menu.h"

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "core/app_config.h"
#include "platform/assets.h"

namespace vb::app {
namespace {

// The menu's choices carried out on the running program.
class AppTrayActions final : public TrayActions {
 public:
  // Holds only a reference to the App, so building one is cheap; build_tray makes a new one for
  // each menu event.
  explicit AppTrayActions(App& app) : app_(app) {}
  // Every beacon call names its window through the host by kBeaconLabel.
  bool beacon_exists() override { return app_.host->exists(kBeaconLabel); }
  bool beacon_visible() override { return app_.host->is_visible(kBeaconLabel); }
  void hide_beacon() override { app_.host->hide(kBeaconLabel); }
  void show_beacon() override { app_.host->show(kBeaconLabel); }
  void open_settings() override { open_settings_window(app_); }
  void check_for_updates() override { run_tray_update_check(app_); }
  void quit(int code) override { app_.host->exit(code); }

 private:
  App& app_;
};

}  // namespace

// These ids are the strings on_tray_menu_event compares against, so renaming one on only one side
// leaves that item doing nothing.
std::vector<platform::TrayMenuItem> tray_menu_items() {
  return {{"settings", "Настройки"},
          {"toggle", "Скрыть / показать маячок"},
          {"update", "Проверить обновления"},
          {"quit", "Выход"}};
}

void on_tray_menu_event(TrayActions& actions, const std::string& id) {
  if (id == "quit") {
    actions.quit(0);
  } else if (id == "toggle") {
    // With no beacon window, the toggle is ignored rather than creating one.
    if (!actions.beacon_exists()) return;
    if (actions.beacon_visible()) {
      actions.hide_beacon();
    } else {
      actions.show_beacon();
    }
  } else if (id == "update") {
    actions.check_for_updates();
  } else if (id == "settings") {
    actions.open_settings();
  }
}

void build_tray(App& app) {
  platform::TrayConfig cfg;
  cfg.id = "main";
  cfg.tooltip = kProductName;
  if (auto icon = platform::load_asset("/icon.png")) cfg.icon_png = std::move(icon->bytes);
  cfg.items = tray_menu_items();
  // Both callbacks capture app by reference, so the App must outlive the tray stored in app.tray.
  cfg.on_menu = [&app](const std::string& id) {
    AppTrayActions actions(app);
    on_tray_menu_event(actions, id);
  };
  // Activating the icon itself opens settings, the same as the settings item.
  cfg.on_activate = [&app] { open_settings_window(app); };
  std::string error;
  app.tray = platform::Tray::create(std::move(cfg), &error);
  // A failed creation is fatal: the platform's error text goes to stderr and the process aborts,
  // so app.tray is set whenever build_tray returns, including a rebuild after a failed update
  // start.
  if (!app.tray) {
    std::fprintf(stderr, "Varrow Beacon: the tray cannot be built: %s\n", error.c_str());
    std::abort();
  }
}

}  // namespace vb::app
