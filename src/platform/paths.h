// Where the user's folders are: XDG base and user directories, the home folder.
#pragma once

#include <filesystem>
#include <optional>

namespace vb::platform {

// $XDG_CONFIG_HOME/<identifier>, the program's per-user configuration folder.
std::optional<std::filesystem::path> app_config_dir();
std::filesystem::path app_data_dir();   // $XDG_DATA_HOME/<identifier>
std::filesystem::path app_cache_dir();  // $XDG_CACHE_HOME/<identifier>
std::optional<std::filesystem::path> home_dir();
// The XDG user folder DOWNLOAD; without one, ~/Downloads when it exists.
std::optional<std::filesystem::path> downloads_dir();
std::filesystem::path autostart_dir();  // $XDG_CONFIG_HOME/autostart

}  // namespace vb::platform
