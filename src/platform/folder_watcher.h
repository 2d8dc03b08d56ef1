// Changes of the entries directly inside one folder (not its subfolders), as the download
// watcher takes them.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/download_sweep.h"

namespace vb::platform {

// How far before the last complete read of the system's queue a re-listing still looks:
// file time stamps come from a coarse clock, and some file systems keep them to 2 s.
inline constexpr std::chrono::seconds kRelistMargin{2};

class FolderWatcher {
 public:
  // A watcher of `folder`, or nothing when the system's watcher cannot be created or the
  // folder cannot be watched (missing, not a folder, no access).
  static std::unique_ptr<FolderWatcher> watch(const std::string& folder);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // The next change in the order the system reported it, waiting at most `timeout` from
  // now; nothing on a time-out or a watcher error. Every call first takes all the system
  // holds, so the system's bounded queue is emptied however long the caller dwells on each
  // change. Should it overflow all the same, the changes it lost come back as one creation
  // of every regular file in the folder changed since the last complete read.
  std::optional<FolderChange> receive(std::chrono::milliseconds timeout);

 private:
  FolderWatcher(int fd, std::string folder);
  // Reads every change the system holds for us into `queue_`; false on an error.
  bool drain();
  // The regular files of the folder whose status changed at or after `since` (less the
  // margin), as created.
  FolderChange relist(std::chrono::system_clock::time_point since) const;

  int fd_;
  std::string folder_;
  // When the last read that emptied the system's queue began: no change before it was lost.
  std::chrono::system_clock::time_point complete_;
  // Read from the system in whole batches, handed out one at a time; unbounded, so no
  // change is lost while the sweep works.
  std::deque<FolderChange> queue_;
};

}  // namespace vb::platform
