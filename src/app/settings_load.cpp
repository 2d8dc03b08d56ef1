// Reading the settings file at start-up, and setting aside a file that cannot be used.
#include <cstdio>

#include "app/app.h"
#include "core/os_error.h"
#include "core/settings.h"
#include "core/utf8_text.h"
#include "platform/file_io.h"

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

}  // namespace

std::optional<Settings> read_settings_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto text = platform::read_file(path, ec, kSettingsFileLimit);
  if (!text) {
    if (ec != std::errc::no_such_file_or_directory) set_aside_unusable(path, os_error_text(ec));
    return std::nullopt;
  }
  if (!is_valid_utf8(*text)) {
    set_aside_unusable(path, "not UTF-8");
    return std::nullopt;
  }
  SettingsResult read = settings_from_text(*text);
  if (!read.ok()) set_aside_unusable(path, read.error);
  return read.settings;
}

std::optional<Settings> load_settings() {
  auto path = settings_path();
  if (!path) return std::nullopt;
  return read_settings_file(*path);
}

}  // namespace vb::app
