// Putting a new version of the program in the running one's place: the program is one
// executable file, so the update package holds (or is) the new executable.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb::platform {

struct RunningProgram {
  std::filesystem::path executable;  // resolved through /proc/self/exe
  std::vector<std::string> args;     // as the process was started, the program's name first
};

// The running program, or nullopt with the failure's text in *error.
std::optional<RunningProgram> running_program(std::string* error);

// Writes the new program into a new temporary folder "<product>-<version>-updater-XXXXXX":
// the package itself when it is an executable, or, for a ZIP archive, every entry, the
// first entry in listing order that is an executable being the program. Returns the
// program's path, or nullopt with the failure's text in *error.
std::optional<std::filesystem::path> write_update_program(std::string_view package, bool zip,
                                                          const std::string& version,
                                                          std::string* error);

// Copies `program` into the folder of `executable` under a temporary name, executable and
// flushed to disk. Returns the copy, or nullopt with the failure's text in *error.
std::optional<std::filesystem::path> stage_beside(const std::filesystem::path& program,
                                                  const std::filesystem::path& executable,
                                                  std::string* error);

// Renames `staged` over the running executable, runs `clean_up`, and replaces this process
// image with the new program started with the same arguments (same process id; every open
// descriptor but the standard three is closed on the way). Returns only on failure, with
// its text; `restore` has then undone the clean-up (a failed rename runs neither).
std::string replace_and_restart(const std::filesystem::path& staged, const RunningProgram& running,
                                const std::function<void()>& clean_up,
                                const std::function<void()>& restore);

}  // namespace vb::platform
