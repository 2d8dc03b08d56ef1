// Putting a staged new program under the running program's name while the previous program
// stays beside it, and putting the previous one back when the new one could not be started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vb::platform {

// The file system calls of a swap, one per step, each returning 0 or an errno value. Tests
// make a step fail as a file system without it does.
class SwapCalls {
 public:
  virtual ~SwapCalls() = default;
  // Exchanges what the two names stand for at once (renameat2 with RENAME_EXCHANGE).
  virtual int exchange(const std::string& a, const std::string& b);
  virtual int link(const std::string& from, const std::string& to);
  virtual int rename(const std::string& from, const std::string& to);
};

SwapCalls& system_swap_calls();

// How the previous program was kept.
enum class KeptBy { kExchange, kLink, kCopy };

struct Swapped {
  std::filesystem::path previous;  // where the previous program is now
  KeptBy kept_by;
};

// Gives the staged program the executable's name; the previous program stays in the
// executable's folder. Where the file system exchanges two names at once it simply takes the
// staged name. Elsewhere it gets a second name, ".NAME.previous-XXXXXX" (a hard link, or where
// no link can be made, on FAT or for a file of another owner under fs.protected_hardlinks, a
// copy of its bytes and mode), and the staged program is renamed over the executable.
// On failure nothing has changed and *error is the system's text.
std::optional<Swapped> swap_in(const std::filesystem::path& staged,
                               const std::filesystem::path& executable, SwapCalls& calls,
                               std::string* error);

// Puts the previous program back under the executable's name, in place of the new one.
// nullopt when it is back; otherwise what the user must learn: the program file is still the
// new one, which may not start, and where the previous program is kept.
std::optional<std::string> put_back(const Swapped& swapped, const std::filesystem::path& executable,
                                    SwapCalls& calls);

}  // namespace vb::platform
