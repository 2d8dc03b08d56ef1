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

class FolderWatcher {
 public:
  // A watcher of `folder`, or nothing when the system's watcher cannot be created or the
  // folder cannot be watched (missing, not a folder, no access).
  static std::unique_ptr<FolderWatcher> watch(const std::string& folder);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // The next change in the order the system reported it, waiting at most `timeout` from
  // now; nothing on a time-out or a watcher error (a lost queue of changes included).
  std::optional<FolderChange> receive(std::chrono::milliseconds timeout);

 private:
  FolderWatcher(int fd, std::string folder) : fd_(fd), folder_(std::move(folder)) {}
  // Reads every change the system holds for us into `queue_`; false on an error.
  bool drain();

  int fd_;
  std::string folder_;
  // Read from the system in whole batches, handed out one at a time; unbounded, so no
  // change is lost while the sweep works.
  struct Item {
    bool error = false;  // the system's queue overflowed: changes were lost
    FolderChange change;
  };
  std::deque<Item> queue_;
};

}  // namespace vb::platform
