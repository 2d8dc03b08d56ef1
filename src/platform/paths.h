// Where the user's folders are: XDG base and user directories, the home folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vb::platform {

// The program's own folders, named by its application identifier.
// $XDG_CONFIG_HOME/<identifier>, the program's per-user configuration folder.
std::optional<std::filesystem::path> app_config_dir(const std::string& identifier);
std::filesystem::path app_data_dir(const std::string& identifier);   // $XDG_DATA_HOME/<identifier>
std::filesystem::path app_cache_dir(const std::string& identifier);  // $XDG_CACHE_HOME/<identifier>
std::optional<std::filesystem::path> home_dir();
// The XDG user folder DOWNLOAD; without one, ~/Downloads when it exists.
std::optional<std::filesystem::path> downloads_dir();
std::filesystem::path autostart_dir();  // $XDG_CONFIG_HOME/autostart

// The running program's executable file as it was named when the program started; empty
// when the system does not tell. Taken by the first call, which start-up makes before an
// update can replace the file: once the file is replaced, /proc/self/exe names the old,
// unlinked file ("... (deleted)"), and a failed start of a new version leaves this process
// running from it.
const std::filesystem::path& executable_path();

// The arguments this process was started with, its own name first; nullopt with the
// system's text in *error when they cannot be read.
std::optional<std::vector<std::string>> process_arguments(std::string* error);

}  // namespace vb::platform
