#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vb {
namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

mode_t current_umask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = last_error();
    return std::nullopt;
  }
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = last_error();
  } else if (S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::is_a_directory);
  }
  char buf[65536];
  while (!ec) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) ec = last_error();
      continue;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (ec) return std::nullopt;
  return data;
}

std::error_code write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  // A link (dotfile managers keep the real file elsewhere) is written through, not replaced
  // by a plain file.
  std::filesystem::path target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  // Replacing the file by a rename would get past a file the user made read-only.
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && ::access(target.c_str(), W_OK) != 0) return last_error();

  std::string tmp = target.string() + ".tmp-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return last_error();
  ec.clear();
  for (std::size_t done = 0; done < bytes.size() && !ec;) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) ec = last_error();
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file as 0600: keep the mode of the file being replaced, or give a
  // new one the ordinary mode the user's umask allows.
  const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~current_umask());
  if (!ec && fchmod(fd, mode) != 0) ec = last_error();
  if (!ec && fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (!ec && std::rename(tmp.c_str(), target.c_str()) != 0) ec = last_error();
  if (ec) ::unlink(tmp.c_str());
  return ec;
}

std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace vb
