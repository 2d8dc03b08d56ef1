#include "platform/autostart.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/app_config.h"
#include "core/desktop_entry.h"
#include "core/file_io.h"
#include "platform/paths.h"

namespace vb::platform {
namespace {

std::filesystem::path entry_path() {
  return autostart_dir() / (std::string(kProductName) + ".desktop");
}

}  // namespace

std::optional<bool> autostart_enabled() {
  std::error_code ec;
  const bool present = std::filesystem::exists(entry_path(), ec);
  if (ec) return std::nullopt;
  return present;
}

bool enable_autostart() {
  const std::filesystem::path& exe = executable_path();
  if (exe.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(autostart_dir(), ec);
  return !write_file_atomic(entry_path(), autostart_entry_text(kProductName, exe.string()));
}

bool disable_autostart() {
  std::error_code ec;
  std::filesystem::remove(entry_path(), ec);
  return !ec;
}

void remove_stale_autostart_temporaries() {
  remove_stale_temporaries(entry_path());
}

}  // namespace vb::platform
