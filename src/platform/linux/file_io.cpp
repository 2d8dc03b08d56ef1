#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

#include "core/name_template.h"

namespace vb::platform {
namespace {

namespace fs = std::filesystem;

// The temporary file of a write: the file's own name followed by ".tmp-" and six characters
// drawn at random.
std::string temporary_template(const std::string& file) {
  return file + ".tmp-XXXXXX";
}

std::error_code last_error() {
  return {errno, std::generic_category()};
}

std::error_code error_of(int errno_value) {
  return errno_value ? std::error_code(errno_value, std::generic_category()) : std::error_code();
}

mode_t current_umask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// The file `path` names once its symbolic links are followed, also when the last link
// points at a file that does not exist yet. Only the last component's links are followed
// here; the system follows those of the folders above. A relative link is taken relative to
// the folder that holds it, as the system takes it.
fs::path follow_links(fs::path path, std::error_code& ec) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code status_ec;
    if (!fs::is_symlink(fs::symlink_status(path, status_ec))) return path;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return {};
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return {};
}

// Truncates and rewrites the existing file: it stays the same file (links, owner, group,
// mode), at the price of a half-written file if the process dies in the middle.
std::error_code write_in_place(const fs::path& target, std::string_view bytes) {
  int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return last_error();
  std::error_code ec = write_all(fd, bytes);
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  return ec;
}

// A rename is part of its folder; without this a power cut soon after could bring the
// old file back. Some file systems cannot flush a folder; the file itself is on disk then.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    // A write that takes nothing would loop for ever.
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code make_under_free_name(std::string& name,
                                     const std::function<int(const std::string&)>& make) {
  static constexpr std::string_view kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kRandom = 6;
  if (name.size() < kRandom || name.compare(name.size() - kRandom, kRandom, "XXXXXX") != 0) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
  int failed = EEXIST;
  for (int attempt = 0; attempt < 100 && failed == EEXIST; ++attempt) {
    for (std::size_t i = name.size() - kRandom; i < name.size(); ++i)
      name[i] = kChars[pick(random)];
    failed = make(name);
  }
  return error_of(failed);
}

int create_new_file(std::string& name, NewName how, std::error_code& ec) {
  int fd = -1;
  const auto open_new = [&fd](const std::string& n) {
    fd = ::open(n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    return fd < 0 ? errno : 0;
  };
  ec = how == NewName::kExact ? error_of(open_new(name)) : make_under_free_name(name, open_new);
  return ec ? -1 : fd;
}

std::error_code write_new_file(std::string& name, NewName how, std::string_view bytes,
                               mode_t mode) {
  std::error_code ec;
  const int fd = create_new_file(name, how, ec);
  if (fd < 0) return ec;
  ec = write_all(fd, bytes);
  if (!ec && ::fchmod(fd, mode) != 0) {
    ec = last_error();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & mode & 0700) == (mode & 0700)) ec.clear();
  }
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (ec) ::unlink(name.c_str());
  return ec;
}

std::optional<std::string> read_file(const fs::path& path, std::error_code& ec,
                                     std::size_t max_size) {
  ec.clear();
  // Opening a pipe for reading waits for a writer, and a device may never end: only a
  // regular file is read. The kind is checked before opening (opening some devices has
  // effects of its own) and again on what was opened, which cannot wait with O_NONBLOCK.
  const auto kind_error = [](const struct stat& st) -> std::error_code {
    if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    return {};
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    ec = last_error();
    return std::nullopt;
  }
  if ((ec = kind_error(st))) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    ec = last_error();
    return std::nullopt;
  }
  if (::fstat(fd, &st) != 0) {
    ec = last_error();
  } else {
    ec = kind_error(st);
    if (!ec && static_cast<std::uintmax_t>(st.st_size) > max_size) {
      ec = std::make_error_code(std::errc::file_too_large);
    }
  }
  std::string data;
  if (!ec) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (!ec) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) ec = last_error();
      continue;
    }
    // The file may grow while it is read.
    if (static_cast<std::size_t>(n) > max_size - data.size()) {
      ec = std::make_error_code(std::errc::file_too_large);
      break;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (ec) return std::nullopt;
  return data;
}

std::error_code write_file_atomic(const fs::path& path, std::string_view bytes,
                                  const fs::path& access_of) {
  // A link (dotfile managers keep the real file elsewhere, maybe not created yet) is written
  // through, not replaced by a plain file.
  std::error_code ec;
  const fs::path target = follow_links(path, ec);
  if (ec) return ec;

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return last_error();
  // Replacing the file by a rename would get past a file the user made read-only.
  if (exists && ::access(target.c_str(), W_OK) != 0) return last_error();

  // Whose the written file becomes: the replaced file's, or the model's when one is given.
  struct stat model {};
  const bool has_model = !access_of.empty();
  if (has_model && ::stat(access_of.c_str(), &model) != 0) return last_error();
  const bool keep_owner = has_model || exists;
  const struct stat& owner = has_model ? model : old;

  // A rename would cut the file off from its other names (a hard link into a dotfiles
  // folder): the link would keep the old content.
  if (exists && S_ISREG(old.st_mode) && old.st_nlink > 1) {
    ec = write_in_place(target, bytes);
    // The other names see the same bytes, so they must not let more people read them.
    if (!ec && has_model) (void)::chmod(target.c_str(), old.st_mode & model.st_mode & 07777);
    return ec;
  }

  std::string tmp = temporary_template(target.string());
  const int fd = create_new_file(tmp, NewName::kRandomEnd, ec);
  if (fd < 0) return ec;
  ec = write_all(fd, bytes);
  // The file is created as 0600: keep the mode of the file being replaced (or of the
  // model), or give a new one the ordinary mode the user's umask allows.
  mode_t mode = keep_owner ? (owner.st_mode & 07777) : (0666 & ~current_umask());
  // The new file belongs to whoever writes it (root, say): give it the owner and group of
  // the file it replaces, or, where that is not allowed, rewrite the file in place.
  if (!ec && keep_owner && ::fchown(fd, owner.st_uid, owner.st_gid) != 0) {
    if (!has_model) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return write_in_place(target, bytes);
    }
    // The copy stays the writer's: its group may be another one, so only the owner's bits.
    mode &= 0700;
  }
  // (After fchown, which clears the set-id bits.)
  if (!ec && ::fchmod(fd, mode) != 0) ec = last_error();
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (!ec && std::rename(tmp.c_str(), target.c_str()) != 0) ec = last_error();
  if (ec) {
    ::unlink(tmp.c_str());
    return ec;
  }
  sync_folder(target.parent_path());
  return {};
}

void remove_stale_temporaries(const fs::path& path, std::chrono::seconds min_age) {
  // A write keeps its temporary file for the few milliseconds between its creation and the
  // rename. One that has not changed for a minute belongs to a writer that was killed (or is
  // stuck so long that it has failed anyway: removing its file only makes its rename fail,
  // which leaves the file it meant to replace as it was). Age is used rather than the
  // writer's process id, which the name does not carry and which the system reuses.
  const std::string temporary = temporary_template(path.filename().string());
  remove_files_named(
      path.parent_path(),
      [&](const std::string& name) { return fills_name_template(name, temporary); }, min_age);
}

void remove_files_named(const fs::path& folder,
                        const std::function<bool(const std::string& name)>& ours,
                        std::chrono::seconds min_age) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return;
  const std::time_t now = std::time(nullptr);
  for (const fs::directory_entry& entry : it) {
    if (!ours(entry.path().filename().string())) continue;
    struct stat st {};
    // Only a regular file of that name is ours; a link is left alone.
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // No age asked for: also a file whose time lies ahead (FAT keeps times in steps of 2 s).
    if (min_age.count() > 0 && now - st.st_mtime < min_age.count()) continue;
    ::unlink(entry.path().c_str());
  }
}

}  // namespace vb::platform
