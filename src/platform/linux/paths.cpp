/*
 * Finds the user's folders and the running program's own path and arguments, from GLib's XDG
 * lookups and from /proc. Some lookups give nullopt where GLib answers with nothing; the config,
 * data, cache and autostart folders join a name onto GLib's folder.
 */
#include "platform/paths.h"

#include <glib.h>

#include <string_view>

#include "core/os_error.h"
#include "platform/file_io.h"

namespace vb::platform {
namespace {

// A null pointer and an empty string both become nullopt, so no caller joins a name onto an empty
// base.
std::optional<std::filesystem::path> non_empty(const char* p) {
  if (!p || !*p) return std::nullopt;
  return std::filesystem::path(p);
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // When either folder is missing, equivalent sets ec and returns false, and the text comparison
  // below decides.
  if (std::filesystem::equivalent(a, b, ec)) return true;
  // Without the folders on disk: the same text once "." and ".." and a final slash are gone.
  auto plain = [](std::filesystem::path p) {
    p = p.lexically_normal();
    // "/home/u/" keeps its final slash, which leaves an empty filename, so parent_path gives
    // "/home/u"; the root "/" stays as it is.
    if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
    return p;
  };
  return plain(a) == plain(b);
}

}  // namespace

std::optional<std::filesystem::path> app_config_dir(const std::string& identifier) {
  auto base = non_empty(g_get_user_config_dir());
  if (!base) return std::nullopt;
  return *base / identifier;
}

std::filesystem::path app_data_dir(const std::string& identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

std::filesystem::path app_cache_dir(const std::string& identifier) {
  return std::filesystem::path(g_get_user_cache_dir()) / identifier;
}

std::optional<std::filesystem::path> home_dir() {
  return non_empty(g_get_home_dir());
}

std::optional<std::filesystem::path> downloads_dir() {
  // GLib answers with the home folder when user-dirs.dirs names no Downloads folder (and
  // xdg-user-dirs sets it to the home folder to switch it off): neither is a Downloads folder.
  auto xdg = non_empty(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
  auto home = home_dir();
  // Without a home folder, whatever GLib named is returned as it is, including nothing.
  if (!home) return xdg;
  if (xdg && !same_folder(*xdg, *home)) return xdg;
  std::error_code ec;
  auto fallback = *home / "Downloads";
  // ~/Downloads is offered only when it already exists as a folder; a failed check gives nullopt.
  if (std::filesystem::is_directory(fallback, ec)) return fallback;
  return std::nullopt;
}

std::filesystem::path autostart_dir() {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart";
}

const std::filesystem::path& executable_path() {
  // Read once, on the first call; an unreadable link leaves an empty path for the rest of the run.
  static const std::filesystem::path path = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
  }();
  return path;
}

std::optional<std::vector<std::string>> process_arguments(std::string* error) {
  std::error_code ec;
  auto cmdline = read_file("/proc/self/cmdline", ec);
  if (!cmdline) {
    *error = os_error_text(ec);
    return std::nullopt;
  }
  std::vector<std::string> args;
  std::string_view rest = *cmdline;
  // Each argument ends in a NUL byte: "a\0bc\0" gives "a" and "bc", and a last piece without a NUL
  // is kept whole.
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return args;
}

}  // namespace vb::platform
