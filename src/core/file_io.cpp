#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace vb {
namespace {

mode_t current_umask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ec = std::error_code(errno ? errno : ENOENT, std::generic_category());
    return std::nullopt;
  }
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    ec = std::make_error_code(std::errc::io_error);
    return std::nullopt;
  }
  return data;
}

std::error_code write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::string tmp = path.string() + ".tmp-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code ec;
  for (std::size_t done = 0; done < bytes.size() && !ec;) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) ec = {errno, std::generic_category()};
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file as 0600: keep the mode of the file being replaced, or give a
  // new one the ordinary mode the user's umask allows.
  struct stat old {};
  mode_t mode = 0666 & ~current_umask();
  if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
  if (!ec && fchmod(fd, mode) != 0) ec = {errno, std::generic_category()};
  if (!ec && fsync(fd) != 0) ec = {errno, std::generic_category()};
  if (::close(fd) != 0 && !ec) ec = {errno, std::generic_category()};
  if (!ec && std::rename(tmp.c_str(), path.c_str()) != 0) ec = {errno, std::generic_category()};
  if (ec) ::unlink(tmp.c_str());
  return ec;
}

std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace vb
