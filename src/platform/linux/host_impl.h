// The host's inside, shared by the files that make it up: host.cpp (the facade any thread
// may call), host_windows.cpp (building a window and its web view) and page_bridge.cpp (what
// goes between the pages and the program). Everything here lives on the main thread unless
// a member says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "core/newest_only.h"
#include "platform/host.h"
#include "platform/linux/single_instance.h"

namespace vb::platform {

struct HostWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool resizable = true;
  bool host_commands = false;      // the page may use the host's own commands
  std::set<std::string> listened;  // events this page listens to
};

struct Host::Impl {
  HostSettings settings;
  HostHandlers handlers;
  Host* self = nullptr;
  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  std::string key;  // this run's bridge key
  std::thread::id main_thread = std::this_thread::get_id();
  std::map<std::string, std::unique_ptr<HostWindow>> windows;
  WindowSpec startup;
  bool started = false;
  int exit_code = 0;
  std::unique_ptr<SingleInstance> single_instance;

  // Newest-only events not yet delivered, per window label and event (any thread).
  std::mutex newest_mu;
  std::map<std::pair<std::string, std::string>, NewestOnly> newest;

  // What other threads may read without a main-thread round trip.
  std::mutex cache_mu;
  std::map<std::string, std::pair<unsigned long, double>> cache;  // label -> (xid, scale)

  bool on_main() const { return std::this_thread::get_id() == main_thread; }
  // The origin of the program's own pages.
  std::string origin() const { return settings.scheme + "://localhost"; }
  // Runs `work` on the main thread and waits for it (at once when already there).
  void sync(const std::function<void()>& work);

  HostWindow* find(const std::string& label);
  bool alive(WebKitWebView* view);

  // host_windows.cpp
  void start_web_context();
  bool create(const WindowSpec& spec);
  WebKitWebView* make_view(const WindowSpec& spec);
  void update_cache(HostWindow* w);

  // page_bridge.cpp
  void on_message(HostWindow* w, const std::string& text);
  void deliver(HostWindow* w, const std::string& event, const std::string& payload);
  void offer_newest(const std::string& label, const std::string& event, std::string payload);
  void send_newest(const std::string& label, const std::string& event);
  void post_after(unsigned ms, std::function<void()> work);  // main thread, `ms` from now
  NewestOnly& newest_stream(const std::string& label, const std::string& event);
  void answer(WebKitWebView* view, long long id, bool ok, const std::string& value);
};

}  // namespace vb::platform
