// Connects Claude Code to the local hook endpoint: adds a Stop and a Notification hook
// to its per-user settings file, and tells whether that file already points at us.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vb {

// The command line a hook runs for the event word `event` ("stop", "notification"): it
// posts its standard input to the endpoint's /notify and always succeeds.
std::string hook_command_line(std::string_view event);

// ~/.claude/settings.json under the user's home folder, or nullopt without a home.
std::optional<std::filesystem::path> claude_settings_path(
    const std::optional<std::filesystem::path>& home);

// True when the settings file mentions the endpoint's address anywhere.
bool claude_hook_status(const std::optional<std::filesystem::path>& home);

// Adds the hooks that are missing and rewrites the file (sorted keys, two-space indent),
// after copying the text it read to settings.json.bak-beacon. nullopt on success, else the
// text to show the user.
std::optional<std::string> install_claude_hook(const std::optional<std::filesystem::path>& home);

}  // namespace vb
