// The download watcher's thread: folder changes from the system's watcher, the file-system
// tests on the real files, and the setting read from the shared state for every file.
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "core/app_config.h"
#include "core/download_sweep.h"
#include "platform/folder_watcher.h"

namespace vb::app {
namespace {

namespace fs = std::filesystem;

class WatcherEnv : public DownloadSweepEnv {
 public:
  WatcherEnv(App& app, platform::FolderWatcher& watcher) : app_(app), watcher_(watcher) {}

  std::optional<FolderChange> receive(std::chrono::milliseconds timeout) override {
    return watcher_.receive(timeout);
  }
  DownloadClock::time_point now() override { return DownloadClock::now(); }
  bool is_regular_file(const std::string& path) override {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
  }
  std::optional<std::uint64_t> file_length(const std::string& path) override {
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return n;
  }
  bool exists(const std::string& path) override {
    std::error_code ec;
    return fs::exists(path, ec);
  }
  bool notify_downloads() override { return app_.state.load()->get().notify_downloads; }
  void emit_download(std::string payload) override {
    app_.host->emit_to(kBeaconLabel, "download", std::move(payload));
  }

 private:
  App& app_;
  platform::FolderWatcher& watcher_;
};

}  // namespace

void watch_downloads(App& app, std::string folder) {
  // A folder that cannot be watched (missing, say) means no download notices until the
  // next start.
  auto watcher = platform::FolderWatcher::watch(folder);
  if (!watcher) return;
  WatcherEnv env(app, *watcher);
  DownloadSweep sweep;
  for (;;) sweep.pass(env);
}

}  // namespace vb::app
