/*
 * Fills in the hook installer's file interface: reads and atomic writes go to the platform's file
 * functions, and folder creation goes to std::filesystem, whose error is returned rather than
 * thrown.
 */
#include "app/hook_files.h"

#include "platform/file_io.h"

namespace vb::app {

namespace fs = std::filesystem;

std::optional<std::string> SystemHookFiles::read(const fs::path& path, std::error_code& ec) {
  return platform::read_file(path, ec);
}

std::error_code SystemHookFiles::write(const fs::path& path, std::string_view bytes,
                                       const fs::path& access_of) {
  return platform::write_file_atomic(path, bytes, access_of);
}

std::error_code SystemHookFiles::create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return ec;
}

}  // namespace vb::app
