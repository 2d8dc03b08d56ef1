#include "platform/linux/program_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.h"
#include "core/update_package.h"
#include "platform/file_io.h"

namespace vb::platform {
namespace {

namespace fs = std::filesystem;

int errno_of(int result) {
  return result == 0 ? 0 : errno;
}

// A file system without the exchange (FAT, older network file systems) refuses the flag, and
// a kernel or a sandbox without renameat2 the call.
bool no_exchange(int e) {
  return e == EINVAL || e == ENOSYS;
}

// The previous program under a second name ".NAME.previous-XXXXXX" beside it: a hard link,
// or a copy of its bytes and mode where the link is refused. nullopt with *error on failure.
std::optional<Swapped> keep_second_name(const fs::path& executable, SwapCalls& calls,
                                        std::string* error) {
  const std::string name_template =
      (executable.parent_path() / previous_program_template(executable.filename().string()))
          .string();
  std::string name = name_template;
  const std::error_code linked = make_under_free_name(
      name, [&](const std::string& n) { return calls.link(executable.string(), n); });
  if (!linked) return Swapped{name, KeptBy::kLink};

  std::error_code ec;
  struct stat st {};
  if (::stat(executable.c_str(), &st) != 0) ec = {errno, std::generic_category()};
  std::optional<std::string> bytes;
  if (!ec) bytes = read_file(executable, ec);
  name = name_template;
  if (!ec) ec = write_new_file(name, NewName::kRandomEnd, *bytes, st.st_mode & 07777);
  if (ec) {
    *error = os_error_text(ec);
    return std::nullopt;
  }
  return Swapped{name, KeptBy::kCopy};
}

}  // namespace

int SwapCalls::exchange(const std::string& a, const std::string& b) {
  return errno_of(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

int SwapCalls::link(const std::string& from, const std::string& to) {
  return errno_of(::link(from.c_str(), to.c_str()));
}

int SwapCalls::rename(const std::string& from, const std::string& to) {
  return errno_of(::rename(from.c_str(), to.c_str()));
}

SwapCalls& system_swap_calls() {
  static SwapCalls calls;
  return calls;
}

std::optional<Swapped> swap_in(const fs::path& staged, const fs::path& executable, SwapCalls& calls,
                               std::string* error) {
  // One step, and no moment without a program under the executable's name.
  const int exchanged = calls.exchange(staged.string(), executable.string());
  if (exchanged == 0) return Swapped{staged, KeptBy::kExchange};
  if (!no_exchange(exchanged)) {
    *error = os_error_text(exchanged);
    return std::nullopt;
  }
  auto kept = keep_second_name(executable, calls, error);
  if (!kept) return std::nullopt;
  if (const int e = calls.rename(staged.string(), executable.string())) {
    ::unlink(kept->previous.c_str());
    *error = os_error_text(e);
    return std::nullopt;
  }
  return kept;
}

std::optional<std::string> put_back(const Swapped& swapped, const fs::path& executable,
                                    SwapCalls& calls) {
  const int e = calls.rename(swapped.previous.string(), executable.string());
  if (e == 0) return std::nullopt;
  return "the previous program could not be put back (" + os_error_text(e) +
         "): " + executable.string() +
         " is the new one, which may not start; the previous one is " + swapped.previous.string();
}

}  // namespace vb::platform
