// The host's facade: the start of the run (the single-instance guard, the display, the
// application), and the operations any thread may call, each carried out on the main thread.
#include "platform/host.h"

#include <future>
#include <random>

#include "platform/linux/host_impl.h"
#include "platform/linux/web_process_env.h"

namespace vb::platform {
namespace {

// 32 hex digits, each taken from a random_device draw modulo 16.
std::string random_key() {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 32; ++i) key += hex[rd() % 16];
  return key;
}

// Boxed work lives on the heap; run_boxed_once returns G_SOURCE_REMOVE so each box runs once, and
// delete_boxed, given as the destroy notify, frees it afterwards.
void run_boxed(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
}
gboolean run_boxed_once(gpointer data) {
  run_boxed(data);
  return G_SOURCE_REMOVE;
}
void delete_boxed(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// Runs `op` on the main thread with the window labelled `label`, if there is one, and waits.
template <typename Op>
void with_window(Host::Impl& impl, const std::string& label, Op op) {
  // The lambda captures by reference; sync blocks until it has run, so `op` and `label` outlive
  // it.
  impl.sync([&] {
    if (HostWindow* w = impl.find(label)) op(*w);
  });
}

}  // namespace

// On the main thread the work runs at once, since waiting for the main loop there would never
// return. Elsewhere the work is wrapped to fulfil a promise, handed to the default main context
// and awaited; the box captures `work` and `done` by reference, which the wait keeps alive.
void Host::Impl::sync(const std::function<void()>& work) {
  if (on_main()) return work();
  std::promise<void> done;
  auto* boxed = new std::function<void()>([&] {
    work();
    done.set_value();
  });
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_boxed_once, boxed, delete_boxed);
  done.get_future().wait();
}

HostWindow* Host::Impl::find(const std::string& label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

// A linear scan of the windows for one holding this view pointer.
bool Host::Impl::alive(WebKitWebView* view) {
  for (auto& [l, w] : windows)
    if (w->view == view) return true;
  return false;
}

// A fresh key is drawn each run, so keys differ between runs.
Host::Host(HostSettings settings, HostHandlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
  impl_->handlers = std::move(handlers);
  impl_->self = this;
  impl_->key = random_key();
  // Before any thread of ours or GLib's reads the environment, and before the web processes
  // are started with it.
  set_web_process_environment();
}

Host::~Host() = default;

// Order matters: the single-instance claim comes before the display opens, and handlers are
// connected before the application registers and runs.
Host::RunResult Host::run(const WindowSpec& startup) {
  // The single-instance guard first: our name on the session bus. Without a bus there is no
  // guard, and the program must not run as a second copy.
  impl_->single_instance = std::make_unique<SingleInstance>(impl_->settings.app_id);
  std::string guard_error;
  switch (impl_->single_instance->claim(guard_error)) {
    case SingleInstance::Outcome::failed:
      // The claim failed; its error text is passed back with status 1.
      return {1, guard_error};
    case SingleInstance::Outcome::handed_over:
      // Another copy already holds the name, so this one exits with 0.
      return {0, {}};
    case SingleInstance::Outcome::primary:
      break;
  }

  // Wayland gives windows no global position: the beacon needs X11.
  gdk_set_allowed_backends("x11");
  // When the display cannot be opened, the message names the display argument, else DISPLAY, else
  // says it is unset.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* name = gdk_get_display_arg_name();
    if (!name) name = g_getenv("DISPLAY");
    return {1, std::string("cannot open display: ") + (name ? name : "DISPLAY is not set")};
  }

  impl_->startup = startup;
  // GApplication finds the name already ours and runs as the primary instance.
  impl_->app =
      gtk_application_new(impl_->settings.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  // Holding the application keeps it running while no window is open.
  g_signal_connect(impl_->app, "startup", G_CALLBACK(+[](GApplication* app, gpointer p) {
                     g_application_hold(app);  // windows come and go; the program stays
                     static_cast<Impl*>(p)->start_web_context();
                   }),
                   impl_.get());
  g_signal_connect(impl_->app, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine*, gpointer p) -> int {
                     auto* impl = static_cast<Impl*>(p);
                     // The first command-line signal creates the startup window and runs setup;
                     // any later one counts as a second instance.
                     if (impl->started) {
                       if (impl->handlers.second_instance) impl->handlers.second_instance();
                       return 0;
                     }
                     impl->started = true;
                     impl->create(impl->startup);
                     if (impl->handlers.setup) impl->handlers.setup();
                     return 0;
                   }),
                   impl_.get());
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(impl_->app), nullptr, &error)) {
    // The message is copied into the result before the error is freed.
    RunResult failed{1, error->message};
    g_error_free(error);
    return failed;
  }
  int status = g_application_run(G_APPLICATION(impl_->app), 0, nullptr);
  // Once started, the code set by exit wins over the status g_application_run returns.
  return {impl_->started ? impl_->exit_code : status, {}};
}

// Queues work on the main loop's idle source from any thread and returns without waiting.
void Host::post(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_boxed_once, new std::function<void()>(std::move(work)),
                  delete_boxed);
}

void Host::Impl::post_after(unsigned ms, std::function<void()> work) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_boxed_once,
                     new std::function<void()>(std::move(work)), delete_boxed);
}

void Host::invoke_sync(const std::function<void()>& work) {
  impl_->sync(work);
}

// On the main thread an event goes out at once, so it reaches the page ahead of anything
// sent after it there (a command's answer follows the events the command emitted).
void Host::emit_to(const std::string& label, const std::string& event, std::string payload) {
  // Events listed as newest-only go through offer_newest instead of being delivered one by one.
  if (impl_->settings.newest_only_events.count(event)) {
    return impl_->offer_newest(label, event, std::move(payload));
  }
  // Copies of label, event and payload are captured because the send may run later on the main
  // thread.
  auto send = [this, label, event, payload = std::move(payload)] {
    if (HostWindow* w = impl_->find(label)) impl_->deliver(w, event, payload);
  };
  if (impl_->on_main()) return send();
  post(std::move(send));
}

void Host::emit_all(const std::string& event, std::string payload) {
  auto send = [this, event, payload = std::move(payload)] {
    for (auto& [label, w] : impl_->windows) impl_->deliver(w.get(), event, payload);
  };
  if (impl_->on_main()) return send();
  post(std::move(send));
}

// Windows are hidden before the application quits; the exit code is stored on the main thread for
// run to return.
void Host::exit(int code) {
  post([this, code] {
    impl_->exit_code = code;
    for (auto& [label, w] : impl_->windows) gtk_widget_hide(w->window);
    g_application_quit(G_APPLICATION(impl_->app));
  });
}

// `found` is set only when a window with this label exists.
bool Host::exists(const std::string& label) {
  bool found = false;
  with_window(*impl_, label, [&](HostWindow&) { found = true; });
  return found;
}

bool Host::create_window(const WindowSpec& spec) {
  bool ok = false;
  impl_->sync([&] { ok = impl_->create(spec); });
  return ok;
}

bool Host::is_visible(const std::string& label) {
  bool visible = false;
  with_window(*impl_, label, [&](HostWindow& w) { visible = gtk_widget_get_visible(w.window); });
  return visible;
}

void Host::show(const std::string& label) {
  with_window(*impl_, label, [](HostWindow& w) { gtk_widget_show(w.window); });
}

void Host::hide(const std::string& label) {
  with_window(*impl_, label, [](HostWindow& w) { gtk_widget_hide(w.window); });
}

void Host::unminimize(const std::string& label) {
  with_window(*impl_, label, [](HostWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

void Host::focus(const std::string& label) {
  with_window(*impl_, label, [](HostWindow& w) { gtk_window_present(GTK_WINDOW(w.window)); });
}

void Host::close(const std::string& label) {
  with_window(*impl_, label, [](HostWindow& w) { gtk_window_close(GTK_WINDOW(w.window)); });
}

void Host::hide_all() {
  impl_->sync([&] {
    for (auto& [label, w] : impl_->windows) gtk_widget_hide(w->window);
  });
}

void Host::release_single_instance() {
  impl_->sync([&] { impl_->single_instance->release(); });
}

void Host::reclaim_single_instance() {
  impl_->sync([&] { impl_->single_instance->reclaim(); });
}

// An empty input region lets pointer events pass through the window; a null region restores the
// default shape. Nothing happens before the window is realised.
void Host::set_ignore_cursor(const std::string& label, bool ignore) {
  with_window(*impl_, label, [&](HostWindow& w) {
    GdkWindow* gw = gtk_widget_get_window(w.window);
    if (!gw) return;
    if (ignore) {
      cairo_region_t* none = cairo_region_create();
      gdk_window_input_shape_combine_region(gw, none, 0, 0);
      cairo_region_destroy(none);
    } else {
      gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
    }
  });
}

// Stays empty when the window is missing or not realised. Geometry is scaled to device pixels, so
// a width of 1920 at scale 2 gives 3840.
std::optional<MonitorInfo> Host::current_monitor(const std::string& label) {
  std::optional<MonitorInfo> info;
  with_window(*impl_, label, [&](HostWindow& w) {
    GdkWindow* gw = gtk_widget_get_window(w.window);
    if (!gw) return;
    GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gw), gw);
    if (!m) return;
    GdkRectangle geo;
    gdk_monitor_get_geometry(m, &geo);
    const int scale = gdk_monitor_get_scale_factor(m);
    info =
        MonitorInfo{geo.x * scale, geo.y * scale, std::uint32_t(geo.width * scale), double(scale)};
  });
  return info;
}

// Device pixels are divided by the scale with integer division, so x 3001 at scale 2 becomes 1500;
// the scale is at least 1.
void Host::set_position(const std::string& label, Position p) {
  with_window(*impl_, label, [&](HostWindow& w) {
    // GTK positions X11 windows in its own (integer-scaled) units.
    const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
    gtk_window_move(GTK_WINDOW(w.window), p.x / scale, p.y / scale);
  });
}

// Read from the cache under its lock without a main-thread round trip; 0 when the label is
// unknown.
unsigned long Host::x11_window(const std::string& label) {
  std::lock_guard lock(impl_->cache_mu);
  auto it = impl_->cache.find(label);
  return it == impl_->cache.end() ? 0 : it->second.first;
}

// Same cache as x11_window; 0.0 when the label is unknown.
double Host::scale_factor(const std::string& label) {
  std::lock_guard lock(impl_->cache_mu);
  auto it = impl_->cache.find(label);
  return it == impl_->cache.end() ? 0.0 : it->second.second;
}

}  // namespace vb::platform
