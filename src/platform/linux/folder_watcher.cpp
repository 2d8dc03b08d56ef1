/*
 * Watches one folder through inotify and turns its events into FolderChange records, each naming
 * the paths it touched, handed out one at a time in arrival order. watch opens a non-blocking
 * descriptor and adds the watch. receive drains whatever is readable into queue_, then polls until
 * something is queued or the deadline passes. When the kernel's event queue overflows, drain
 * queues one created change built by relisting the folder, covering entries whose status changed
 * since the last complete read (widened by kRelistMargin). complete_ holds the start of the last
 * drain that emptied the descriptor.
 */
#include "platform/folder_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vb::platform {
namespace {

namespace fs = std::filesystem;

// IN_ONLYDIR makes the watch fail unless the path is a directory.
constexpr std::uint32_t kMask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_ONLYDIR;

// The first matching bit wins in this order, so a mask with both IN_MOVED_TO and IN_ATTRIB gives
// renamed_new; a mask with none of these bits gives other.
FolderChange::Kind kind_of(std::uint32_t mask) {
  using Kind = FolderChange::Kind;
  if (mask & IN_CREATE) return Kind::created;
  if (mask & IN_MOVED_FROM) return Kind::renamed_old;
  if (mask & IN_MOVED_TO) return Kind::renamed_new;
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) return Kind::modified;
  if (mask & IN_DELETE) return Kind::removed;
  return Kind::other;
}

// The ctime's seconds and nanoseconds are summed, so 10 s and 500000000 ns give a point 10.5 s
// after the epoch.
std::chrono::system_clock::time_point status_changed(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
}

}  // namespace

// complete_ starts at construction, so an overflow in the first drain relists from the moment the
// watch began.
FolderWatcher::FolderWatcher(int fd, std::string folder)
    : fd_(fd), folder_(std::move(folder)), complete_(std::chrono::system_clock::now()) {}

std::unique_ptr<FolderWatcher> FolderWatcher::watch(const std::string& folder) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  // The descriptor is closed on failure so it is not left open behind a null result.
  if (inotify_add_watch(fd, folder.c_str(), kMask) < 0) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(fd, folder));
}

FolderWatcher::~FolderWatcher() {
  close(fd_);
}

// A directory iteration error ends the scan and keeps what was gathered so far.
FolderChange FolderWatcher::relist(std::chrono::system_clock::time_point since) const {
  FolderChange out{FolderChange::Kind::created, {}};
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = (fs::path(folder_) / it->path().filename()).string();
    struct stat st {};
    // The entry itself: a moved-in file keeps its times but its status change is the move.
    if (lstat(path.c_str(), &st) != 0) continue;
    // Entries changed before the window, widened backward by kRelistMargin, are skipped.
    if (status_changed(st) < since - kRelistMargin) continue;
    std::error_code type_ec;
    // Unlike lstat, is_regular_file follows links, so a link to a regular file is kept; an error
    // counts as not regular.
    if (!fs::is_regular_file(path, type_ec)) continue;
    out.paths.push_back(path);
  }
  return out;
}

// Returns false on a read error other than EAGAIN or on a zero-length read, and true once the
// descriptor is empty.
bool FolderWatcher::drain() {
  alignas(inotify_event) char buf[64 * 1024];
  // Taken before the first read, so events arriving during this drain fall inside the window of a
  // later overflow.
  const std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
  std::chrono::system_clock::time_point lost_after = complete_;
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno != EAGAIN) return false;
      complete_ = started;
      return true;
    }
    if (n == 0) return false;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      // Each record is the fixed header followed by `len` bytes of padded name.
      off += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        // The changes lost lie between the last complete read and now; the folder as it
        // stands tells which entries they touched.
        queue_.push_back(relist(lost_after));
        // A second overflow in the same drain only needs to cover what happened since this drain
        // began.
        lost_after = started;
        continue;
      }
      // Changes of the folder itself carry no name; only its entries are reported.
      if (ev->len == 0) continue;
      // The name is NUL-padded within `len`; strnlen trims the padding.
      const std::string name(ev->name, strnlen(ev->name, ev->len));
      queue_.push_back({kind_of(ev->mask), {(fs::path(folder_) / name).string()}});
    }
  }
}

// Returns the oldest queued change, or nullopt when nothing arrives before the timeout or reading
// fails.
std::optional<FolderChange> FolderWatcher::receive(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  // What is queued already still goes out after a read error; the error shows below.
  drain();
  while (queue_.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A remainder of exactly zero still polls once without waiting.
    if (left < 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    // The remaining time is truncated to whole milliseconds, so one is added: with 2.4 ms left,
    // `left` is 2 and poll waits 3, which does not stop short of the deadline.
    const int r = poll(&p, 1, static_cast<int>(left) + (left == 0 ? 0 : 1));
    if (r < 0 && errno == EINTR) continue;
    // A poll error or a time-out both end the wait with nothing.
    if (r <= 0) return std::nullopt;
    if (!drain()) return std::nullopt;
  }
  FolderChange next = std::move(queue_.front());
  queue_.pop_front();
  return next;
}

}  // namespace vb::platform
