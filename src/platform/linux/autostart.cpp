/*
 * Turns starting at login on and off by writing or removing a desktop entry named after the
 * product in the autostart folder; whether that entry exists is what autostart_enabled reports.
 */
#include "platform/autostart.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/desktop_entry.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace vb::platform {
namespace {

std::filesystem::path entry_path(const std::string& product_name) {
  return autostart_dir() / (product_name + ".desktop");
}

}  // namespace

std::optional<bool> autostart_enabled(const std::string& product_name) {
  std::error_code ec;
  const bool present = std::filesystem::exists(entry_path(product_name), ec);
  // A failed check is reported as unknown rather than as off.
  if (ec) return std::nullopt;
  return present;
}

bool enable_autostart(const std::string& product_name) {
  const std::filesystem::path& exe = executable_path();
  // Without a path to this program the entry would have nothing to launch, so nothing is written.
  if (exe.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(autostart_dir(), ec);
  return !write_file_atomic(entry_path(product_name),
                            autostart_entry_text(product_name, exe.string()));
}

bool disable_autostart(const std::string& product_name) {
  std::error_code ec;
  std::filesystem::remove(entry_path(product_name), ec);
  // Removing an entry that is not there sets no error, so it counts as success.
  return !ec;
}

void remove_stale_autostart_temporaries(const std::string& product_name) {
  remove_stale_temporaries(entry_path(product_name));
}

}  // namespace vb::platform
