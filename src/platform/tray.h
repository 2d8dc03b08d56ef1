// The tray icon: a StatusNotifierItem on the session bus with a com.canonical.dbusmenu menu.
// A left click (Activate) calls on_activate; a right click (ContextMenu) pops the menu up
// at the pointer; choosing an item, in that menu or in the tray host's own rendering of
// the exported menu, calls on_menu with the item's id.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vb::platform {

struct TrayMenuItem {
  std::string id;    // handed to on_menu when the item is chosen
  std::string text;  // shown as is
};

struct TrayConfig {
  std::string id;        // the item's Id ("main")
  std::string tooltip;   // tooltip title
  std::string icon_png;  // the bytes of a PNG image; shown as the item's pixmap
  std::vector<TrayMenuItem> items;
  std::function<void(const std::string& id)> on_menu;
  std::function<void()> on_activate;
};

// Lives on the GTK main thread: create it there, destroy it there; the callbacks run
// there, each as the last thing the tray does for that click, so a callback may destroy
// the Tray.
class Tray {
 public:
  // Exports the item and registers it with the StatusNotifierWatcher, now or whenever one
  // appears on the bus (again after every restart of the watcher); until then the program
  // simply has no tray. Fails, with a reason in *error, when the icon cannot be decoded or
  // there is no session bus to export on.
  static std::unique_ptr<Tray> create(TrayConfig cfg, std::string* error);
  ~Tray();  // takes the item off the bus

  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  struct Impl;
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vb::platform
