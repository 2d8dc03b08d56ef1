// The folder watcher on real folders with the system's real change notifications, alone and
// under the download sweep.
#include "platform/folder_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/download_sweep.h"

namespace {

namespace fs = std::filesystem;
using Kind = vb::FolderChange::Kind;
using vb::platform::FolderWatcher;

// A fresh folder under the test's temporary folder, removed at the end.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string tmpl = (fs::path(testing::TempDir()) / "vb-watch-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

void write_file(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  if (!content.empty()) {
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
  }
  close(fd);
}

// One change as the tests spell it: the kind and the entry's name in the watched folder
// ("?" when a path lies elsewhere).
struct Seen {
  Kind kind;
  std::string name;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  static const char* kinds[] = {"created",  "renamed_old", "renamed_new",
                                "modified", "removed",     "other"};
  return os << kinds[static_cast<int>(s.kind)] << ' ' << s.name;
}

// Every change until the watcher has been quiet for 300 ms.
std::vector<Seen> collect(FolderWatcher& watcher, const TempFolder& folder) {
  std::vector<Seen> out;
  while (auto change = watcher.receive(std::chrono::milliseconds(300))) {
    for (const std::string& p : change->paths) {
      const fs::path path(p);
      out.push_back(
          {change->kind, path.parent_path() == folder.path ? path.filename().string() : "?" + p});
    }
  }
  return out;
}

struct MaskCase {
  const char* what;
  std::function<void(const TempFolder&, const TempFolder&other)> before, action;
  std::vector<Seen> expected;
};

TEST(FolderWatcher, ReportsTheEntriesOfTheFolderOnly) {
  const auto nothing = [](const TempFolder&, const TempFolder&) {};
  const std::vector<MaskCase> cases = {
      {"a new file written and closed",
       nothing,
       [](const TempFolder& d, const TempFolder&) { write_file(d / "a.zip", "data"); },
       {{Kind::created, "a.zip"}, {Kind::modified, "a.zip"}, {Kind::modified, "a.zip"}}},
      {"more written into a file",
       [](const TempFolder& d, const TempFolder&) { write_file(d / "a.bin", "1"); },
       [](const TempFolder& d, const TempFolder&) { write_file(d / "a.bin", "22"); },
       {{Kind::modified, "a.bin"}, {Kind::modified, "a.bin"}}},
      {"a change of mode",
       [](const TempFolder& d, const TempFolder&) { write_file(d / "a.sh", "1"); },
       [](const TempFolder& d, const TempFolder&) { chmod((d / "a.sh").c_str(), 0755); },
       {{Kind::modified, "a.sh"}}},
      {"a rename inside the folder",
       [](const TempFolder& d, const TempFolder&) { write_file(d / "a.zip.crdownload", "1"); },
       [](const TempFolder& d, const TempFolder&) {
         fs::rename(d / "a.zip.crdownload", d / "a.zip");
       },
       {{Kind::renamed_old, "a.zip.crdownload"}, {Kind::renamed_new, "a.zip"}}},
      {"a move in from another folder",
       [](const TempFolder&, const TempFolder& o) { write_file(o / "in.pdf", "1"); },
       [](const TempFolder& d, const TempFolder& o) { fs::rename(o / "in.pdf", d / "in.pdf"); },
       {{Kind::renamed_new, "in.pdf"}}},
      {"a move out to another folder",
       [](const TempFolder& d, const TempFolder&) { write_file(d / "out.pdf", "1"); },
       [](const TempFolder& d, const TempFolder& o) { fs::rename(d / "out.pdf", o / "out.pdf"); },
       {{Kind::renamed_old, "out.pdf"}}},
      {"a removal",
       [](const TempFolder& d, const TempFolder&) { write_file(d / "gone.txt", "1"); },
       [](const TempFolder& d, const TempFolder&) { fs::remove(d / "gone.txt"); },
       {{Kind::removed, "gone.txt"}}},
      {"a subfolder is an entry; what happens inside it is not reported",
       nothing,
       [](const TempFolder& d, const TempFolder& o) {
         fs::create_directory(d / "sub");
         write_file(d / "sub/inner.zip", "1");
         write_file(d / "sub/inner.zip", "2");
         chmod((d / "sub/inner.zip").c_str(), 0600);
         fs::rename(d / "sub/inner.zip", d / "sub/renamed.zip");
         write_file(o / "x", "1");
         fs::rename(o / "x", d / "sub/x");
         fs::create_directory(d / "sub/deeper");
         fs::remove(d / "sub/x");
       },
       {{Kind::created, "sub"}}},
  };
  for (const MaskCase& c : cases) {
    TempFolder folder, other;
    c.before(folder, other);
    auto watcher = FolderWatcher::watch(folder.path.string());
    ASSERT_TRUE(watcher) << c.what;
    c.action(folder, other);
    EXPECT_EQ(collect(*watcher, folder), c.expected) << c.what;
  }
}

TEST(FolderWatcher, NoWatcherOfAMissingFolderOrAFile) {
  TempFolder folder;
  EXPECT_FALSE(FolderWatcher::watch(folder / "missing"));
  write_file(folder / "file", "1");
  EXPECT_FALSE(FolderWatcher::watch(folder / "file"));
}

int max_queued_events() {
  std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
  int n = 0;
  in >> n;
  return n;
}

// More changes than the system queues while nobody reads: the system's queue overflows, and
// the watcher gives the files changed since its last complete read as created, but not an
// older file, nor a folder.
TEST(FolderWatcher, AfterAnOverflowTheChangedFilesComeBackAsCreated) {
  const int limit = max_queued_events();
  ASSERT_GT(limit, 0);
  TempFolder folder;
  write_file(folder / "old.iso", "1");
  // Older than the margin by which a re-listing looks back.
  std::this_thread::sleep_for(vb::platform::kRelistMargin + std::chrono::milliseconds(200));
  auto watcher = FolderWatcher::watch(folder.path.string());
  ASSERT_TRUE(watcher);
  fs::create_directory(folder / "sub");
  // Two changes each (created, closed after writing).
  std::set<std::string> made;
  for (int i = 0; i < limit / 2 + 100; ++i) {
    const std::string name = "f" + std::to_string(i);
    write_file(folder / name, "");
    made.insert(folder / name);
  }

  std::vector<vb::FolderChange> changes;
  while (auto change = watcher->receive(std::chrono::milliseconds(300))) {
    changes.push_back(std::move(*change));
  }
  // The system's queue holds `limit` changes and then the mark of its overflow.
  ASSERT_EQ(changes.size(), std::size_t(limit) + 1) << "no overflow happened";
  const vb::FolderChange& relisted = changes.back();
  EXPECT_EQ(relisted.kind, Kind::created);
  EXPECT_EQ(std::set<std::string>(relisted.paths.begin(), relisted.paths.end()), made);
  EXPECT_EQ(relisted.paths.size(), made.size());
}

// The download sweep on the real folder and file system, taking one change per pass as its
// thread does.
class FolderEnv : public vb::DownloadSweepEnv {
 public:
  explicit FolderEnv(FolderWatcher& watcher) : watcher_(watcher) {}
  std::set<std::string> announced;
  std::function<void()> on_emit = [] {};

  std::optional<vb::FolderChange> receive(std::chrono::milliseconds timeout) override {
    return watcher_.receive(timeout);
  }
  vb::DownloadClock::time_point now() override { return vb::DownloadClock::now(); }
  bool is_regular_file(const std::string& path) override {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
  }
  std::optional<std::uint64_t> file_length(const std::string& path) override {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return n;
  }
  bool exists(const std::string& path) override {
    std::error_code ec;
    return fs::exists(path, ec);
  }
  bool notify_downloads() override { return true; }
  void emit_download(std::string payload) override {
    announced.insert(std::move(payload));
    on_emit();
  }

 private:
  FolderWatcher& watcher_;
};

// An archive unpacked straight into the folder: far more changes than the system queues,
// made while the sweep works through them one per pass, or while it is held up in an
// announcement. Every file is announced once.
TEST(FolderWatcher, ABurstLosesNoFile) {
  constexpr int kFiles = 10000;  // three changes each, nearly twice the system's queue
  for (const bool held : {false, true}) {
    TempFolder folder;
    auto watcher = FolderWatcher::watch(folder.path.string());
    ASSERT_TRUE(watcher);
    FolderEnv env(*watcher);
    vb::DownloadSweep sweep;

    std::set<std::string> expected;
    std::vector<std::string> burst;
    for (int i = 0; i < kFiles; ++i) {
      burst.push_back(folder / ("file-" + std::to_string(i) + ".txt"));
      expected.insert(vb::download_payload(burst.back()));
    }
    const auto unpack = [&] {
      for (const std::string& path : burst) write_file(path, "x");
    };
    std::thread unpacking;
    if (held) {
      // The burst comes while the sweep announces an earlier file.
      write_file(folder / "first.txt", "x");
      expected.insert(vb::download_payload(folder / "first.txt"));
      env.on_emit = [&, done = false]() mutable {
        if (!std::exchange(done, true)) unpack();
      };
    } else {
      unpacking = std::thread(unpack);
    }
    // Until all are announced, or nothing is pending any more and nothing comes.
    const auto start = std::chrono::steady_clock::now();
    auto busy = start;
    while (env.announced.size() < expected.size() &&
           std::chrono::steady_clock::now() - busy < std::chrono::seconds(3)) {
      const std::size_t before = env.announced.size();
      sweep.pass(env);
      if (!sweep.pending().empty() || env.announced.size() != before) {
        busy = std::chrono::steady_clock::now();
      }
    }
    if (unpacking.joinable()) unpacking.join();
    std::printf("%s: %zu of %zu files announced in %.1f s\n", held ? "held" : "working",
                env.announced.size(), expected.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(env.announced, expected) << (held ? "held" : "working");
  }
}

}  // namespace
