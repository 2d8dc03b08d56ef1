// The beacon window's place and its refusal to close; the settings window.
#include "app/app.h"
#include "core/app_config.h"
#include "core/placement.h"

namespace vb::app {

void place_beacon_window(platform::Host& host) {
  std::optional<MonitorInfo> monitor = host.current_monitor(kBeaconLabel);
  if (!monitor) return;  // no monitor known: the window stays where it is
  host.set_position(kBeaconLabel, beacon_position(*monitor));
}

bool on_beacon_window_event(const std::string& label) {
  return label == kBeaconLabel;
}

void open_settings_window(App& app) {
  platform::Host& host = *app.host;
  // Look-up and creation happen in one main-thread turn, so two roads at once still give
  // one window.
  host.invoke_sync([&] {
    if (host.exists(kSettingsLabel)) {
      host.unminimize(kSettingsLabel);
      host.show(kSettingsLabel);
      host.focus(kSettingsLabel);
      return;
    }
    platform::WindowSpec spec;
    spec.label = kSettingsLabel;
    spec.title = kSettingsTitle;
    spec.page = "settings.html";
    spec.width = kSettingsWidth;
    spec.height = kSettingsHeight;
    spec.decorated = false;
    spec.resizable = false;
    spec.centered = true;
    spec.host_commands = true;  // its header drags the window
    host.create_window(spec);
  });
}

void on_second_instance(App& app) {
  open_settings_window(app);
}

}  // namespace vb::app
