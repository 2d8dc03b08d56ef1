// Whole-file reads and crash-safe whole-file writes on paths the caller hands in.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/hook_installer.h"

namespace vb::platform {

// The bytes of the regular file at `path` (links followed), or nullopt with `ec` set: a
// missing file gives no_such_file_or_directory, a folder is_a_directory, any other kind of
// file (a pipe, a device) invalid_argument, without ever waiting on it, and a file larger
// than `max_size` file_too_large.
std::optional<std::string> read_file(
    const std::filesystem::path& path, std::error_code& ec,
    std::size_t max_size = std::numeric_limits<std::size_t>::max());

// Writes all of `bytes` to the open descriptor `fd`, going on after interruptions and short
// writes.
std::error_code write_all(int fd, std::string_view bytes);

// Writes `bytes` as the whole new content of `path`. A symbolic link is followed to the file
// it names, which is created when it does not exist yet. Normally the bytes go to a
// temporary file beside that file, are flushed to disk and renamed over it, and the folder is
// flushed too, so a crash or a power cut leaves either the old content or the new one. A
// file that has other hard links, or whose owner and group the new file could not be given,
// is rewritten in place instead, so that it stays the same file with the same owner.
//
// With `access_of` naming an existing file, the written file takes that file's owner, group
// and mode instead (a copy must not be readable by more people than its original); where the
// owner cannot be given, only the owner's own permission bits are kept.
std::error_code write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                  const std::filesystem::path& access_of = {});

// Removes the temporary files that write_file_atomic left beside `path` when the writing
// process was killed between creating one and renaming it. Only names of write_file_atomic's
// own pattern for this very file count, and only when last changed at least `min_age` ago.
void remove_stale_temporaries(const std::filesystem::path& path,
                              std::chrono::seconds min_age = std::chrono::seconds(60));

// The hook installer's file work, done like the program's own: the code assistant's settings
// file is read and written with the functions above.
class SystemHookFiles final : public HookFiles {
 public:
  std::optional<std::string> read(const std::filesystem::path& path, std::error_code& ec) override;
  std::error_code write(const std::filesystem::path& path, std::string_view bytes,
                        const std::filesystem::path& access_of) override;
  std::error_code create_folders(const std::filesystem::path& folder) override;
};

}  // namespace vb::platform
