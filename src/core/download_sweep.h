// The download watcher's logic: folder changes come in one at a time, new names wait in
// `pending` until they have been quiet for a moment, and a due path that is a complete,
// non-empty regular file without a partial sibling is announced once. The thread that runs
// it supplies the changes, the clock, the file-system tests, the setting and the emit
// through DownloadSweepEnv.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb {

inline constexpr std::chrono::milliseconds DOWNLOAD_RECV_TIMEOUT{400};
inline constexpr std::chrono::milliseconds DOWNLOAD_QUIET_PERIOD{1500};
inline constexpr std::chrono::seconds DOWNLOAD_REPEAT_WINDOW{30};
inline constexpr std::chrono::seconds DOWNLOAD_ANNOUNCED_RETENTION{60};

// Partial files of browsers and download tools, tried in this order.
inline constexpr std::array<std::string_view, 9> IGNORED_NAME_SUFFIXES{
    ".crdownload", ".part", ".partial", ".tmp", ".download",
    ".opdownload", ".!ut",  ".temp",    ".!qb"};
// A file with one of these beside it is still being downloaded.
inline constexpr std::array<std::string_view, 3> PARTIAL_SIBLING_SUFFIXES{".part", ".crdownload",
                                                                          ".partial"};

using DownloadClock = std::chrono::steady_clock;

// One change reported by the folder watcher, with the full paths it concerns (bytes, as
// the file system names them).
struct FolderChange {
  enum class Kind {
    created,
    renamed_old,  // the old name of a rename
    renamed_new,  // the new name of a rename
    modified,     // content, size, attributes or time stamps
    removed,
    other,
  };
  Kind kind = Kind::other;
  std::vector<std::string> paths;
};

struct DownloadSweepEnv {
  virtual ~DownloadSweepEnv() = default;
  // The next change, waiting at most `timeout`; nothing on a time-out or a watcher error.
  virtual std::optional<FolderChange> receive(std::chrono::milliseconds timeout) = 0;
  virtual DownloadClock::time_point now() = 0;
  virtual bool is_regular_file(const std::string& path) = 0;
  // The length in bytes, or nothing when the metadata cannot be read.
  virtual std::optional<std::uint64_t> file_length(const std::string& path) = 0;
  virtual bool exists(const std::string& path) = 0;
  // The current `notify_downloads`, copied out of the shared settings for each path.
  virtual bool notify_downloads() = 0;
  // Sends the `download` event to the beacon window; delivery failures are the env's to drop.
  virtual void emit_download(std::string payload) = 0;
};

// The final component of a path, or nothing when it has none ("", "/", "a/", "..").
std::optional<std::string_view> final_component(std::string_view path);

// True when a file of this name may be a finished download: valid UTF-8, not hidden, not an
// Office lock file, not desktop.ini and not a partial file, whatever its letter case.
bool download_name_passes(std::string_view name);

// The `download` event's payload: {"name":…,"path":…}, both made valid UTF-8.
std::string download_payload(std::string_view path);

class DownloadSweep {
 public:
  // One pass: take at most one change, then announce what has become due.
  void pass(DownloadSweepEnv& env);

  // Seen by the tests.
  const std::map<std::string, DownloadClock::time_point>& pending() const { return pending_; }
  const std::map<std::string, DownloadClock::time_point>& announced() const { return announced_; }

 private:
  void take(const FolderChange& change, DownloadSweepEnv& env);
  void sweep(DownloadSweepEnv& env);

  std::map<std::string, DownloadClock::time_point> pending_;
  std::map<std::string, DownloadClock::time_point> announced_;
};

}  // namespace vb
