// The tray's menu: its four items and what choosing each one does.
#pragma once

#include <string>
#include <vector>

#include "platform/tray.h"

namespace vb::app {

// The menu's items in the order they are shown.
std::vector<platform::TrayMenuItem> tray_menu_items();

// What the menu's choices act on. The running program's is built on its host and windows
// (tray_menu.cpp); a unit test puts a recorder in its place.
class TrayActions {
 public:
  virtual ~TrayActions() = default;
  virtual bool beacon_exists() = 0;
  virtual bool beacon_visible() = 0;
  virtual void hide_beacon() = 0;
  virtual void show_beacon() = 0;
  virtual void open_settings() = 0;
  virtual void check_for_updates() = 0;  // starts a manual check and does not wait for it
  virtual void quit(int code) = 0;
};

// One chosen item, by its id compared whole and byte for byte; an unknown id does nothing.
void on_tray_menu_event(TrayActions& actions, const std::string& id);

}  // namespace vb::app
