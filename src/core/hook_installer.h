// Connects Claude Code to the local hook endpoint: adds a Stop and a Notification hook
// to its per-user settings file, and tells whether that file already points at us.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vb {

// The command line a hook runs for the event word `event` ("stop", "notification"): it
// posts its standard input to the endpoint's /notify and always succeeds.
std::string hook_command_line(std::string_view event);

// ~/.claude/settings.json under the user's home folder, or nullopt without a home.
std::optional<std::filesystem::path> claude_settings_path(
    const std::optional<std::filesystem::path>& home);

// The file work of the installer, handed in by the program.
class HookFiles {
 public:
  virtual ~HookFiles() = default;
  // The bytes of the regular file at `path`, or nullopt with `ec` set (a missing file gives
  // no_such_file_or_directory). Never waits on a pipe or a device.
  virtual std::optional<std::string> read(const std::filesystem::path& path,
                                          std::error_code& ec) = 0;
  // Replaces the whole content of `path` so that a crash leaves the old or the new bytes;
  // with `access_of` given, the file takes that file's owner, group and mode.
  virtual std::error_code write(const std::filesystem::path& path, std::string_view bytes,
                                const std::filesystem::path& access_of = {}) = 0;
  // Creates `folder` and the folders above it that are missing.
  virtual std::error_code create_folders(const std::filesystem::path& folder) = 0;
};

// True when the settings file mentions the endpoint's address anywhere.
bool claude_hook_status(const std::optional<std::filesystem::path>& home, HookFiles& files);

// Adds the hooks that are missing and rewrites the file (sorted keys, two-space indent),
// after copying the text it read to settings.json.bak-beacon. nullopt on success, else the
// text to show the user.
std::optional<std::string> install_claude_hook(const std::optional<std::filesystem::path>& home,
                                               HookFiles& files);

}  // namespace vb
