// The web-view host: one GTK main loop, windows that each hold one web view showing a page
// of the embedded asset set, the bridge between pages and native code, and the
// single-instance guard. Everything the rest of the program asks of windows goes through it.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "core/placement.h"

namespace vb::platform {

struct WindowSpec {
  std::string label;
  std::string title;
  std::string page;  // path in the asset set, "beacon.html"
  int width = 0;     // logical px
  int height = 0;
  bool transparent = false;
  bool decorated = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus_on_map = true;
  bool centered = false;
  bool autoplay = false;  // audio may start without a user gesture
  // The page may use the host's own commands: listen to events, drag and maximize its window.
  bool host_commands = false;
};

// What the host is told of the program it runs.
struct HostSettings {
  std::string app_id;     // the application identifier; the single-instance guard's bus name
  std::string data_dir;   // the pages' persistent website data
  std::string cache_dir;  // and their cache
  // The pages' URL scheme: the asset set is served at SCHEME://localhost/, the one origin
  // whose pages may use the program's commands, and only its pages get the bridge.
  std::string scheme;
  // The window whose web process every other window shares, so that a second window does
  // not cost a web process of its own; empty, or no such window: each has its own.
  std::string shared_process_window;
  // Events that replace each other in a page: of each, only the newest one not yet handed to
  // the page is kept, and the next goes once the page has run the last.
  std::set<std::string> newest_only_events;
};

// One command from a page, after the bridge checks. `reply` answers the page's call exactly
// once, from any thread: ok with a JSON text, or a rejection with an error text.
struct PageCommand {
  std::string name;
  nlohmann::json args;  // an object
  std::string label;    // the calling window
  std::function<void(bool ok, std::string json_or_error)> reply;
};

struct HostHandlers {
  // Called on the main thread once the loop runs and the start-up window exists.
  std::function<void()> setup;
  // The program's commands; false when the name is none of them (the host then rejects).
  std::function<bool(PageCommand&)> command;
  // A window's close request; true keeps the window open.
  std::function<bool(const std::string& label)> refuse_close;
  // Another launch of the program was handed over to this one.
  std::function<void()> second_instance;
};

class Host {
 public:
  Host(HostSettings settings, HostHandlers handlers);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Builds the application and runs the main loop with `startup` created first; returns the
  // exit code asked for with exit(). A second launch hands over to the running instance,
  // waiting at most a short while for it, and returns 0. When the application cannot be
  // built (no session bus, so no single-instance guard; no display), `build_error` says why
  // and nothing else has run.
  struct RunResult {
    int code = 0;
    std::string build_error;
  };
  RunResult run(const WindowSpec& startup);

  // --- any thread ---------------------------------------------------------------------
  void emit_to(const std::string& label, const std::string& event, std::string payload_json);
  void emit_all(const std::string& event, std::string payload_json);
  void post(std::function<void()> work);                // runs on the main thread, later
  void invoke_sync(const std::function<void()>& work);  // runs on the main thread, waits
  void exit(int code);

  // --- window operations: any thread (carried out on the main thread) ------------------
  bool exists(const std::string& label);
  bool create_window(const WindowSpec& spec);  // false when the label exists or it fails
  bool is_visible(const std::string& label);
  void show(const std::string& label);
  void hide(const std::string& label);
  void unminimize(const std::string& label);
  void focus(const std::string& label);
  void close(const std::string& label);
  void set_ignore_cursor(const std::string& label, bool ignore);
  void hide_all();
  std::optional<MonitorInfo> current_monitor(const std::string& label);
  void set_position(const std::string& label, Position physical);
  // The X11 window id of a window, for readers with their own display connection.
  unsigned long x11_window(const std::string& label);
  // The window's scale factor, kept up to date without asking the main thread.
  double scale_factor(const std::string& label);

  // The single-instance guard's bus name, given up before this process image is replaced
  // (so that the new program does not hand itself over to us) and taken back if that failed.
  // Both wait for the bus's answer.
  void release_single_instance();
  void reclaim_single_instance();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vb::platform
