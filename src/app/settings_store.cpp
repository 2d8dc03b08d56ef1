#include "app/app.h"
#include "core/app_config.h"
#include "core/settings.h"
#include "platform/autostart.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace vb::app {

std::optional<std::filesystem::path> settings_path() {
  auto dir = platform::app_config_dir(kIdentifier);
  if (!dir) return std::nullopt;
  return *dir / "settings.json";
}

void save_settings_file(const Settings& settings) {
  auto path = settings_path();
  if (!path) return;
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  // Through a temporary file and a rename (unless the file has other hard links): a crash
  // mid-write never costs the user the settings they had.
  platform::write_file_atomic(*path, settings_to_file_text(settings));
}

void apply_autostart(bool wanted) {
  std::optional<bool> enabled = platform::autostart_enabled(kProductName);
  if (!enabled) {
    if (wanted) platform::enable_autostart(kProductName);
    return;
  }
  if (wanted && !*enabled) platform::enable_autostart(kProductName);
  if (!wanted && *enabled) platform::disable_autostart(kProductName);
}

}  // namespace vb::app
