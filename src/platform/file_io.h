// Whole-file reads and crash-safe whole-file writes on paths the caller hands in.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

// Makes something new under a name no one has taken: `name` with its last six characters,
// "XXXXXX", drawn from ASCII letters and digits (as mkstemp draws them), again for as long as
// `make(name)` fails with EEXIST. `make` returns 0 or an errno value. On success `name` is
// the name taken.
std::error_code make_under_free_name(std::string& name,
                                     const std::function<int(const std::string&)>& make);

// How create_new_file takes the name it is given.
enum class NewName {
  kExact,      // the name itself; a file of that name already there is an error
  kRandomEnd,  // a free name from it, as make_under_free_name draws one
};

// Creates a file that did not exist (never following a link), opened for writing, closed on
// exec, with the mode 0600. Returns the descriptor, or -1 with `ec` set.
int create_new_file(std::string& name, NewName how, std::error_code& ec);

// Writes `bytes` into a new file (create_new_file) with the mode `mode`, flushed to disk. On
// failure nothing is left of it. A file system that keeps no modes (FAT) refuses the mode;
// the file is then taken as it is when it allows its owner all that `mode` does.
std::error_code write_new_file(std::string& name, NewName how, std::string_view bytes, mode_t mode);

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

// Removes the regular files in `folder` whose names `ours` accepts and that were last changed
// at least `min_age` ago. Links and folders of such names are left alone; a folder that
// cannot be read is no error.
void remove_files_named(const std::filesystem::path& folder,
                        const std::function<bool(const std::string& name)>& ours,
                        std::chrono::seconds min_age);

}  // namespace vb::platform
