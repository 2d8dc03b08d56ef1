// A fixed menu of plain items, exported as com.canonical.dbusmenu on one object path: the
// tray host reads its layout from there and reports the item the user chose.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace vb::platform {

// Lives on the thread whose main context was the default when it was exported; `on_chosen`
// runs there, as the last thing done for the call, so it may destroy the DbusMenu.
class DbusMenu {
 public:
  using OnChosen = std::function<void(const std::string& id)>;

  // Ids on the bus: 0 is the root, items[i] is i + 1. Fails, with a reason in *error, when
  // the object cannot be registered on `bus`.
  static std::unique_ptr<DbusMenu> export_on(GDBusConnection* bus, const char* path,
                                             std::vector<TrayMenuItem> items, OnChosen on_chosen,
                                             std::string* error);
  ~DbusMenu();  // unregisters the object

  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

 private:
  struct Impl;
  explicit DbusMenu(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vb::platform
