#include "platform/folder_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vb::platform {
namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_ONLYDIR;

FolderChange::Kind kind_of(std::uint32_t mask) {
  using Kind = FolderChange::Kind;
  if (mask & IN_CREATE) return Kind::created;
  if (mask & IN_MOVED_FROM) return Kind::renamed_old;
  if (mask & IN_MOVED_TO) return Kind::renamed_new;
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) return Kind::modified;
  if (mask & IN_DELETE) return Kind::removed;
  return Kind::other;
}

}  // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::watch(const std::string& folder) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  if (inotify_add_watch(fd, folder.c_str(), kMask) < 0) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(fd, folder));
}

FolderWatcher::~FolderWatcher() {
  close(fd_);
}

bool FolderWatcher::drain() {
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        queue_.push_back(Item{true, {}});
        continue;
      }
      // Changes of the folder itself carry no name; only its entries are reported.
      if (ev->len == 0) continue;
      const std::string name(ev->name, strnlen(ev->name, ev->len));
      Item item;
      item.change = {kind_of(ev->mask), {(std::filesystem::path(folder_) / name).string()}};
      queue_.push_back(std::move(item));
    }
  }
}

std::optional<FolderChange> FolderWatcher::receive(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (queue_.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left) + (left == 0 ? 0 : 1));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    if (!drain()) return std::nullopt;
  }
  Item next = std::move(queue_.front());
  queue_.pop_front();
  if (next.error) return std::nullopt;
  return std::move(next.change);
}

}  // namespace vb::platform
