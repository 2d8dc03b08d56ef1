#include "core/hook_installer.h"

#include <array>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "core/app_config.h"
#include "core/json_read.h"
#include "core/json_text.h"
#include "core/os_error.h"
#include "core/utf8_text.h"

namespace vb {
namespace {

namespace fs = std::filesystem;

// (member under `hooks`, event word of the command line), in the order they are handled.
constexpr std::array<std::pair<const char*, const char*>, 2> kHookEvents{{
    {"Stop", "stop"},
    {"Notification", "notification"},
}};

nlohmann::json hook_entry(std::string_view event) {
  nlohmann::json hook = nlohmann::json::object();
  hook["type"] = "command";
  hook["command"] = hook_command_line(event);
  nlohmann::json entry = nlohmann::json::object();
  entry["hooks"] = nlohmann::json::array({hook});
  return entry;
}

bool mentions_endpoint(const nlohmann::json& hooks) {
  for (const nlohmann::json& element : hooks) {
    if (json_compact(element).find(HOOK_ADDRESS) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string hook_command_line(std::string_view event) {
  // --noproxy: a proxy from the environment (http_proxy, ALL_PROXY) or ~/.curlrc would get
  // the request, and with it the assistant's message, instead of the endpoint.
  std::string line = "curl -s -m 2 --noproxy '*' -X POST \"http://127.0.0.1:";
  line += std::to_string(HOOK_PORT);
  line += "/notify?src=claude&event=";
  line += event;
  line += "\" --data-binary @- >/dev/null 2>&1 || true";
  return line;
}

std::optional<fs::path> claude_settings_path(const std::optional<fs::path>& home) {
  if (!home) return std::nullopt;
  return *home / ".claude" / "settings.json";
}

bool claude_hook_status(const std::optional<fs::path>& home, HookFiles& files) {
  const std::optional<fs::path> path = claude_settings_path(home);
  if (!path) return false;
  std::error_code ec;
  const std::optional<std::string> text = files.read(*path, ec);
  return text && is_valid_utf8(*text) && text->find(HOOK_ADDRESS) != std::string::npos;
}

std::optional<std::string> install_claude_hook(const std::optional<fs::path>& home,
                                               HookFiles& files) {
  const std::optional<fs::path> path = claude_settings_path(home);
  if (!path) return "Не нашёл папку пользователя";

  std::error_code ec = files.create_folders(path->parent_path());
  if (ec) return os_error_text(ec);

  // Only a missing file counts as empty settings: one that cannot be read, or is not
  // UTF-8, would otherwise be rewritten without the user's members.
  std::optional<std::string> text = files.read(*path, ec);
  const bool existed = text.has_value();
  if (!existed) {
    if (ec != std::errc::no_such_file_or_directory) return os_error_text(ec);
    text = "{}";
  }
  if (!is_valid_utf8(*text))
    return "settings.json Claude Code не в кодировке UTF-8 — не трогаю его";

  nlohmann::json doc = nlohmann::json::object();
  if (!trim_unicode_space(*text).empty()) {
    // Nesting deeper than common JSON readers allow counts as broken too: the file is written
    // back indented, and the indentation of a deep nest grows with the square of its depth
    // (a few hundred kilobytes of brackets would need gigabytes).
    std::optional<nlohmann::json> parsed = parse_json_text(*text, kJsonFileNesting);
    if (!parsed) return "settings.json Claude Code повреждён — не трогаю его";
    doc = std::move(*parsed);
  }

  if (existed) {
    fs::path backup = *path;
    backup.replace_extension("json.bak-beacon");
    // The file may hold keys (its `env` member): the backup is no more readable than it.
    (void)files.write(backup, *text, *path);
  }

  if (!doc.is_object()) return "settings.json должен быть объектом";
  if (!doc.contains("hooks")) doc["hooks"] = nlohmann::json::object();
  nlohmann::json& hooks = doc["hooks"];
  if (!hooks.is_object()) return "поле hooks имеет неожиданный формат";
  for (const auto& [member, event] : kHookEvents) {
    if (!hooks.contains(member)) hooks[member] = nlohmann::json::array();
    nlohmann::json& list = hooks[member];
    if (!list.is_array()) return "hooks имеет неожиданный формат";
    if (!mentions_endpoint(list)) list.push_back(hook_entry(event));
  }

  if (const std::error_code wec = files.write(*path, json_pretty(doc))) {
    return os_error_text(wec);
  }
  return std::nullopt;
}

}  // namespace vb
