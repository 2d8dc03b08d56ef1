#include "platform/self_update.h"

#include <fcntl.h>
#include <glib.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/app_config.h"
#include "core/os_error.h"
#include "core/update_package.h"
#include "platform/file_io.h"

namespace vb::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kElfMagic(
    "\x7f"
    "ELF",
    4);

// Writes `bytes` to a new file; fails if the name is taken.
bool write_new_file(const fs::path& path, std::string_view bytes, mode_t mode, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    *error = os_error_text(errno);
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = os_error_text(n < 0 ? errno : EIO);
      ::close(fd);
      return false;
    }
    bytes.remove_prefix(size_t(n));
  }
  if (::fchmod(fd, mode) != 0 || ::close(fd) != 0) {
    *error = os_error_text(errno);
    return false;
  }
  return true;
}

// An entry name that stays inside the folder it is unpacked into.
bool safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (const auto& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

std::optional<fs::path> unpack_zip(std::string_view package, const fs::path& folder,
                                   std::string* error) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &zerr);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &zerr) : nullptr;
  if (!archive) {
    *error = zip_error_strerror(&zerr);
    if (source) zip_source_free(source);
    zip_error_fini(&zerr);
    return std::nullopt;
  }
  zip_error_fini(&zerr);
  std::optional<fs::path> program;
  bool ok = true;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; ok && i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE)) {
      *error = zip_strerror(archive);
      ok = false;
      break;
    }
    const std::string name = st.name;
    if (!safe_entry_name(name)) {
      *error = "the archive entry " + name + " lies outside its folder";
      ok = false;
      break;
    }
    const fs::path target = folder / name;
    std::error_code ec;
    if (name.back() == '/') {
      fs::create_directories(target, ec);
      if (ec) *error = os_error_text(ec), ok = false;
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      *error = os_error_text(ec);
      ok = false;
      break;
    }
    std::string bytes(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    if (!file || zip_fread(file, bytes.data(), st.size) != zip_int64_t(st.size)) {
      *error = file ? zip_file_strerror(file) : zip_strerror(archive);
      if (file) zip_fclose(file);
      ok = false;
      break;
    }
    zip_fclose(file);
    const bool is_program = !program && bytes.substr(0, 4) == kElfMagic;
    if (!write_new_file(target, bytes, is_program ? 0755 : 0644, error)) {
      ok = false;
      break;
    }
    if (is_program) program = target;
  }
  zip_discard(archive);  // frees the source too
  if (!ok) return std::nullopt;
  if (!program) *error = kNoBinaryInArchiveText;
  return program;
}

// Every descriptor above the standard three closes when the process image is replaced: the
// new program must find the hook port free and this process's bus connection gone.
void close_all_on_exec() {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd > 2) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
}

}  // namespace

std::optional<RunningProgram> running_program(std::string* error) {
  std::error_code ec;
  RunningProgram running;
  running.executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec || running.executable.empty() || !running.executable.has_parent_path()) {
    *error = "Failed to determine updater package extract path.";
    return std::nullopt;
  }
  auto cmdline = read_file("/proc/self/cmdline", ec);
  if (!cmdline) {
    *error = os_error_text(ec);
    return std::nullopt;
  }
  std::string_view rest = *cmdline;
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    running.args.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  if (running.args.empty()) running.args.push_back(running.executable.string());
  return running;
}

std::optional<fs::path> write_update_program(std::string_view package, bool zip,
                                             const std::string& version, std::string* error) {
  std::string folder =
      (fs::path(g_get_tmp_dir()) / (std::string(kProductName) + "-" + version + "-updater-XXXXXX"))
          .string();
  if (!::mkdtemp(folder.data())) {
    *error = os_error_text(errno);
    return std::nullopt;
  }
  ::chmod(folder.c_str(), 0755);
  if (zip) return unpack_zip(package, folder, error);
  const fs::path program = fs::path(folder) / kPackageName;
  if (!write_new_file(program, package, 0755, error)) return std::nullopt;
  return program;
}

std::optional<fs::path> stage_beside(const fs::path& program, const fs::path& executable,
                                     std::string* error) {
  std::error_code ec;
  auto bytes = read_file(program, ec);
  if (!bytes) {
    *error = os_error_text(ec);
    return std::nullopt;
  }
  std::string name =
      (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX"))
          .string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = os_error_text(errno);
    return std::nullopt;
  }
  std::string_view rest = *bytes;
  int failed = 0;
  while (!rest.empty() && !failed) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      failed = n < 0 ? errno : EIO;
    else
      rest.remove_prefix(size_t(n));
  }
  if (!failed && (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0)) failed = errno;
  if (::close(fd) != 0 && !failed) failed = errno;
  if (failed) {
    ::unlink(name.c_str());
    *error = os_error_text(failed);
    return std::nullopt;
  }
  return fs::path(name);
}

std::string replace_and_restart(const fs::path& staged, const RunningProgram& running,
                                const std::function<void()>& clean_up,
                                const std::function<void()>& restore) {
  if (::rename(staged.c_str(), running.executable.c_str()) != 0) {
    const int e = errno;
    ::unlink(staged.c_str());
    return os_error_text(e);
  }
  clean_up();
  std::fflush(nullptr);
  close_all_on_exec();
  std::vector<char*> argv;
  for (const auto& a : running.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(running.executable.c_str(), argv.data());
  const int e = errno;
  restore();
  return os_error_text(e);
}

}  // namespace vb::platform
