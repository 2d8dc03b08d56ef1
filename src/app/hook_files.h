// The hook installer's file work, done like the program's own: the code assistant's settings
// file is read and written with the platform's file functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/hook_installer.h"

namespace vb::app {

class SystemHookFiles final : public HookFiles {
 public:
  std::optional<std::string> read(const std::filesystem::path& path, std::error_code& ec) override;
  std::error_code write(const std::filesystem::path& path, std::string_view bytes,
                        const std::filesystem::path& access_of) override;
  std::error_code create_folders(const std::filesystem::path& folder) override;
};

}  // namespace vb::app
