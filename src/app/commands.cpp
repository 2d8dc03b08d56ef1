// The page commands, served over the running program.
#include "core/commands.h"

#include "app/app.h"
#include "app/hook_files.h"
#include "core/hook_installer.h"
#include "platform/launcher.h"
#include "platform/paths.h"
#include "platform/threads.h"

namespace vb::app {
namespace {

// Adapts the command handlers' environment to the running program: each call is passed on to the
// App's host, to the app-level routines for settings, autostart, media, windows and updates, or to
// the platform's file and task functions.
class AppCommandEnv : public CommandEnv {
 public:
  explicit AppCommandEnv(App& app) : app_(app) {}

  // Reads the atomic pointer that setup_app stores, so a command that comes before setup sees
  // null.
  AppState* state() override { return app_.state.load(); }
  void save_settings_file(const Settings& s) override { app::save_settings_file(s); }
  void apply_autostart(bool wanted) override { app::apply_autostart(wanted); }
  void emit_to_all(const std::string& event, std::string payload) override {
    app_.host->emit_all(event, std::move(payload));
  }
  void exit(int code) override { app_.host->exit(code); }
  void set_ignore_cursor(const std::string& label, bool ignore) override {
    app_.host->set_ignore_cursor(label, ignore);
  }
  void close_window(const std::string& label) override { app_.host->close(label); }
  void reveal_file(const std::string& path) override { platform::show_in_file_manager(path); }
  void open_file(const std::string& path) override { platform::open_with_default_app(path); }
  void start_media_command(std::string action) override {
    app::start_media_command(app_, std::move(action));
  }
  std::optional<std::string> run_task(TaskLane lane, std::function<void()> task) override {
    return platform::run_task(lane, std::move(task));
  }
  void open_settings_window() override { app::open_settings_window(app_); }
  // A check from the page counts as manual, as the tray's does.
  void check_updates() override { run_update_check(app_, true); }
  std::optional<std::string> install_update() override { return app::install_update(app_); }
  // Both hook calls work on the home folder through this object's SystemHookFiles.
  bool claude_hook_status() override {
    return vb::claude_hook_status(platform::home_dir(), files_);
  }
  std::optional<std::string> install_claude_hook() override {
    return vb::install_claude_hook(platform::home_dir(), files_);
  }

 private:
  App& app_;
  SystemHookFiles files_;
};

}  // namespace

bool handle_command(App& app, platform::PageCommand& command) {
  // Built on the first command and kept for the life of the process, bound to the App of that
  // first call; the app of later calls is not used for it.
  static AppCommandEnv env(app);
  // The handler is given the command's reply to answer through; its result is returned as it
  // stands.
  return app_invoke_handler(command.name, command.args, command.label, env, command.reply);
}

}  // namespace vb::app
