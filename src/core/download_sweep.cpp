/*
 * Turns folder changes into `download` events once a new file has settled. Each pass takes at most
 * one change, then sweeps. Created or renamed names that pass the name filter enter `pending_`
 * with a time stamp. A modification only refreshes a path already pending. A path quiet past the
 * quiet period leaves `pending_` and is announced if it is a non-empty regular file with no
 * partial sibling and was not announced within the repeat window. `announced_` records each
 * announcement until the retention time runs out.
 */
#include "core/download_sweep.h"

#include <algorithm>

#include "core/json_text.h"
#include "core/unicode_case.h"
#include "core/utf8_text.h"

namespace vb {
namespace {

// Clamped at zero, so a stamp later than `now` counts as age zero rather than a negative duration.
DownloadClock::duration age(DownloadClock::time_point stamp, DownloadClock::time_point now) {
  return std::max(now - stamp, DownloadClock::duration::zero());
}

// Truncates toward zero: 29.9 s gives 29.
std::int64_t whole_seconds(DownloadClock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// substr clamps to the string's length, so a string shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// "/home/u/x.zip" gives "x.zip", a name without a slash is returned whole, and "a/" leaves an
// empty name and so gives nothing.
std::optional<std::string_view> final_component(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

bool download_name_passes(std::string_view name) {
  if (!is_valid_utf8(name)) return false;
  // The tests compare against lower-case literals, so "REPORT.CRDOWNLOAD" and "Desktop.ini" are
  // rejected too.
  const std::string lower = lower_case(name);
  if (starts_with(lower, ".") || starts_with(lower, "~$") || lower == "desktop.ini") return false;
  for (std::string_view suffix : IGNORED_NAME_SUFFIXES) {
    if (ends_with(lower, suffix)) return false;
  }
  return true;
}

std::string download_payload(std::string_view path) {
  // The name is taken from the repaired text, and a path ending in a slash gives an empty name.
  const std::string text = utf8_lossy(path);
  return JsonObjectWriter()
      .add_string("name", final_component(text).value_or(""))
      .add_string("path", text)
      .finish();
}

void DownloadSweep::pass(DownloadSweepEnv& env) {
  // A time-out still leads to a sweep, so due paths are announced even when no change arrives.
  if (auto change = env.receive(DOWNLOAD_RECV_TIMEOUT)) take(*change, env);
  sweep(env);
}

void DownloadSweep::take(const FolderChange& change, DownloadSweepEnv& env) {
  using Kind = FolderChange::Kind;
  switch (change.kind) {
    case Kind::created:
    // Both names of a rename are queued, and the sweep drops one that is no longer a regular file.
    case Kind::renamed_old:
    case Kind::renamed_new:
      for (const std::string& path : change.paths) {
        const auto name = final_component(path);
        if (!name || !download_name_passes(*name)) continue;
        // Re-inserting an already pending path moves its stamp and restarts its quiet period.
        pending_[path] = env.now();
      }
      break;
    case Kind::modified:
      for (const std::string& path : change.paths) {
        // A modification never adds a path; it only delays one that is already waiting.
        if (auto it = pending_.find(path); it != pending_.end()) it->second = env.now();
      }
      break;
    // A removed path stays pending and is dropped by the regular-file test once it is due.
    case Kind::removed:
    case Kind::other:
      break;
  }
}

void DownloadSweep::sweep(DownloadSweepEnv& env) {
  const DownloadClock::time_point now = env.now();
  // Due paths are collected first so that erasing them does not disturb the map walk.
  std::vector<std::string> due;
  for (const auto& [path, stamp] : pending_) {
    // The age must be strictly greater than 1500 ms.
    if (age(stamp, now) > DOWNLOAD_QUIET_PERIOD) due.push_back(path);
  }
  for (const std::string& path : due) {
    // A dropped path comes back only with a later creation or rename.
    pending_.erase(path);
    if (!env.is_regular_file(path)) continue;
    const auto length = env.file_length(path);
    if (!length || *length == 0) continue;
    // The sibling is looked for under the path's own bytes, so that a folder whose name is
    // not UTF-8 still finds it.
    const bool partial = std::any_of(
        PARTIAL_SIBLING_SUFFIXES.begin(), PARTIAL_SIBLING_SUFFIXES.end(),
        [&](std::string_view suffix) { return env.exists(path + std::string(suffix)); });
    if (partial) continue;
    // Compared in whole seconds: an age of 29.9 s truncates to 29 < 30 and is skipped, while 30.2
    // s truncates to 30 and is announced again.
    if (auto it = announced_.find(path);
        it != announced_.end() &&
        whole_seconds(age(it->second, now)) < whole_seconds(DOWNLOAD_REPEAT_WINDOW)) {
      continue;
    }
    // Counted as announced even when the setting keeps it quiet.
    announced_[path] = now;
    if (!env.notify_downloads()) continue;
    env.emit_download(download_payload(path));
  }
  // An age of 59.9 s truncates to 59 and is kept, while 60 s is dropped, so an entry outlives the
  // 30 s repeat window it serves.
  std::erase_if(announced_, [&](const auto& entry) {
    return whole_seconds(age(entry.second, now)) >= whole_seconds(DOWNLOAD_ANNOUNCED_RETENTION);
  });
}

}  // namespace vb
