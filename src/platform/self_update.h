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
  std::filesystem::path executable;  // as named when the program started (executable_path)
  std::vector<std::string> args;     // as the process was started, the program's name first
  // Name the installation's files: the temporary folder "<product_name>-<version>-updater-
  // XXXXXX" and, in it, the program "<package_name>".
  std::string product_name;
  std::string package_name;
};

// The running program, or nullopt with the failure's text in *error.
std::optional<RunningProgram> running_program(std::string* error);

// Whether the running program's folder can take a new file, as the installation will put one
// there: nullopt, or the system's text of the failure. The file made to find out is removed
// again at once.
std::optional<std::string> check_program_folder(const RunningProgram& running);

// Puts the program in a verified package in the running program's place and starts it with
// the same arguments (same process id; every open descriptor but the standard three is
// closed on the way). `package` is the program itself or a ZIP archive whose first
// executable entry in listing order is the program.
//
// Nothing is written when the package holds no program or one built for another machine.
// Otherwise the package is written into a new temporary folder "<product>-<version>-
// updater-XXXXXX" (the program, or every entry of the archive) and the program is staged
// beside the executable from the bytes in memory. Its dynamic loader must find everything it
// needs there, or nothing goes further. Then the staged program takes the executable's name
// while the previous program stays beside it (platform/linux/program_swap.h), `clean_up`
// runs, and the process image is replaced. Returns only on failure, with its text; then the
// previous executable is back in place (or the text says that it could not be put back),
// everything written is removed again and, when `clean_up` had run, `restore` has undone it.
std::string install_program(std::string_view package, bool zip, const std::string& version,
                            const RunningProgram& running, const std::function<void()>& clean_up,
                            const std::function<void()>& restore);

// The same with the file system calls of the swap given: tests make one of them fail.
class SwapCalls;
std::string install_program(std::string_view package, bool zip, const std::string& version,
                            const RunningProgram& running, const std::function<void()>& clean_up,
                            const std::function<void()>& restore, SwapCalls& calls);

// Removes what an installation left beside the executable: the previous program once the
// new one runs (under the staged name or its own second name), and a copy staged by an
// installation that was killed.
void remove_update_leftovers();

}  // namespace vb::platform
