#include "platform/self_update.h"

#include <fcntl.h>
#include <glib.h>
#include <link.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/elf_header.h"
#include "core/os_error.h"
#include "core/update_package.h"
#include "platform/file_io.h"
#include "platform/linux/loader_check.h"
#include "platform/linux/program_swap.h"
#include "platform/linux/web_process_env.h"
#include "platform/paths.h"

// The ELF header of the running program, where the kernel mapped it (set by the linker).
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace vb::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kElfMagic(
    "\x7f"
    "ELF",
    4);

// An entry name that stays inside the folder it is unpacked into.
bool safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (const auto& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

struct ZipEntry {
  std::string name;  // a folder's ends in '/'
  std::string bytes;
};

// Every entry of an archive held in memory, in listing order.
std::optional<std::vector<ZipEntry>> read_zip(std::string_view package, std::string* error) {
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
  std::vector<ZipEntry> entries;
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
    ZipEntry entry{st.name, {}};
    if (!safe_entry_name(entry.name)) {
      *error = "the archive entry " + entry.name + " lies outside its folder";
      ok = false;
      break;
    }
    if (entry.name.back() != '/') {
      entry.bytes.assign(st.size, '\0');
      zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
      if (!file || zip_fread(file, entry.bytes.data(), st.size) != zip_int64_t(st.size)) {
        *error = file ? zip_file_strerror(file) : zip_strerror(archive);
        if (file) zip_fclose(file);
        ok = false;
        break;
      }
      zip_fclose(file);
    }
    entries.push_back(std::move(entry));
  }
  zip_discard(archive);  // frees the source too
  if (!ok) return std::nullopt;
  return entries;
}

bool is_program(const ZipEntry& entry) {
  return entry.name.back() != '/' && entry.bytes.substr(0, 4) == kElfMagic;
}

// A new folder "<product>-<version>-updater-XXXXXX" in the system's temporary folder.
std::optional<fs::path> make_update_folder(const std::string& product_name,
                                           const std::string& version, std::string* error) {
  std::string folder =
      (fs::path(g_get_tmp_dir()) / (product_name + "-" + version + "-updater-XXXXXX")).string();
  if (!::mkdtemp(folder.data())) {
    *error = os_error_text(errno);
    return std::nullopt;
  }
  ::chmod(folder.c_str(), 0755);
  return fs::path(folder);
}

bool write_entries(const fs::path& folder, const std::vector<ZipEntry>& entries,
                   const ZipEntry* program, std::string* error) {
  for (const ZipEntry& entry : entries) {
    const fs::path target = folder / entry.name;
    std::error_code ec;
    if (entry.name.back() == '/') {
      fs::create_directories(target, ec);
    } else {
      fs::create_directories(target.parent_path(), ec);
    }
    if (ec) {
      *error = os_error_text(ec);
      return false;
    }
    if (entry.name.back() == '/') continue;
    std::string name = target.string();
    if (const auto ec =
            write_new_file(name, NewName::kExact, entry.bytes, &entry == program ? 0755 : 0644)) {
      *error = os_error_text(ec);
      return false;
    }
  }
  return true;
}

// Removes a file or a folder with all it holds when the installation returns, which it does
// only when it failed.
struct RemovedOnReturn {
  fs::path path;
  ~RemovedOnReturn() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// The name template of a new program staged beside `executable`.
std::string staged_name(const fs::path& executable) {
  return (executable.parent_path() / staged_program_template(executable.filename().string()))
      .string();
}

// The program's bytes in a new file beside `executable`, executable and flushed to disk.
std::optional<fs::path> stage_beside(std::string_view program, const fs::path& executable,
                                     std::string* error) {
  std::string name = staged_name(executable);
  if (const auto ec = write_new_file(name, NewName::kRandomEnd, program, 0755)) {
    *error = os_error_text(ec);
    return std::nullopt;
  }
  return fs::path(name);
}

// The running program's own ELF header, as the kernel loaded it.
std::string_view running_elf_header() {
  return {reinterpret_cast<const char*>(&__ehdr_start), sizeof(__ehdr_start)};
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
  RunningProgram running;
  running.executable = executable_path();
  if (running.executable.empty() || !running.executable.has_parent_path()) {
    *error = "Failed to determine updater package extract path.";
    return std::nullopt;
  }
  auto args = process_arguments(error);
  if (!args) return std::nullopt;
  running.args = std::move(*args);
  if (running.args.empty()) running.args.push_back(running.executable.string());
  return running;
}

std::string install_program(std::string_view package, bool zip, const std::string& version,
                            const RunningProgram& running, const std::function<void()>& clean_up,
                            const std::function<void()>& restore, SwapCalls& calls) {
  std::string error;
  // The program itself, in memory: what is staged is what was verified.
  std::optional<std::vector<ZipEntry>> entries;
  const ZipEntry* entry = nullptr;
  std::string_view program = package;
  if (zip) {
    entries = read_zip(package, &error);
    if (!entries) return error;
    for (const ZipEntry& e : *entries) {
      if (is_program(e)) {
        entry = &e;
        break;
      }
    }
    if (!entry) return kNoBinaryInArchiveText;
    program = entry->bytes;
  }
  // A program the kernel would refuse to start is refused before anything is written.
  if (!same_elf_target(program, running_elf_header())) return kInvalidPackageText;

  auto folder = make_update_folder(running.product_name, version, &error);
  if (!folder) return error;
  RemovedOnReturn written{*folder};
  if (zip) {
    if (!write_entries(*folder, *entries, entry, &error)) return error;
  } else {
    std::string name = (*folder / running.package_name).string();
    if (const auto ec = write_new_file(name, NewName::kExact, package, 0755)) {
      return os_error_text(ec);
    }
  }
  auto staged = stage_beside(program, running.executable, &error);
  if (!staged) return error;
  RemovedOnReturn staged_copy{*staged};
  // The new version sets what its web processes need itself.
  const std::vector<char*> env = environment_for_programs();
  // Beside the executable, so that libraries it finds relative to its own folder are found
  // as they will be when it runs there, and in the environment it will start with.
  if (auto refused =
          check_loadable(*staged, program, running.executable.filename().string(), env.data())) {
    return *refused;
  }
  auto swapped = swap_in(*staged, running.executable, calls, &error);
  if (!swapped) return error;
  clean_up();
  std::fflush(nullptr);
  close_all_on_exec();
  std::vector<char*> argv;
  for (const auto& a : running.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execve(running.executable.c_str(), argv.data(), env.data());
  // The kernel refused the new program: the previous one goes back under its name.
  std::string text = os_error_text(errno);
  if (auto failed = put_back(*swapped, running.executable, calls)) {
    text += "; " + *failed;
    staged_copy.path.clear();  // it may be the previous program itself
  }
  restore();
  return text;
}

std::string install_program(std::string_view package, bool zip, const std::string& version,
                            const RunningProgram& running, const std::function<void()>& clean_up,
                            const std::function<void()>& restore) {
  return install_program(package, zip, version, running, clean_up, restore, system_swap_calls());
}

std::optional<std::string> check_program_folder(const RunningProgram& running) {
  std::string name = staged_name(running.executable);
  std::error_code ec;
  const int fd = create_new_file(name, NewName::kRandomEnd, ec);
  if (fd < 0) return os_error_text(ec);
  ::close(fd);
  ::unlink(name.c_str());
  return std::nullopt;
}

void remove_update_leftovers() {
  const fs::path& executable = executable_path();
  if (executable.empty()) return;
  const std::string name = executable.filename().string();
  remove_files_named(
      executable.parent_path(),
      [&](const std::string& file) { return is_replacement_leftover(file, name); },
      std::chrono::seconds(0));
}

}  // namespace vb::platform
