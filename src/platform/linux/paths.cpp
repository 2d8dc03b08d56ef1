#include "platform/paths.h"

#include <glib.h>

#include "core/app_config.h"

namespace vb::platform {
namespace {

std::optional<std::filesystem::path> non_empty(const char* p) {
  if (!p || !*p) return std::nullopt;
  return std::filesystem::path(p);
}

}  // namespace

std::optional<std::filesystem::path> app_config_dir() {
  auto base = non_empty(g_get_user_config_dir());
  if (!base) return std::nullopt;
  return *base / kIdentifier;
}

std::filesystem::path app_data_dir() {
  return std::filesystem::path(g_get_user_data_dir()) / kIdentifier;
}

std::filesystem::path app_cache_dir() {
  return std::filesystem::path(g_get_user_cache_dir()) / kIdentifier;
}

std::optional<std::filesystem::path> home_dir() {
  return non_empty(g_get_home_dir());
}

std::optional<std::filesystem::path> downloads_dir() {
  return non_empty(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
}

std::filesystem::path autostart_dir() {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart";
}

}  // namespace vb::platform
