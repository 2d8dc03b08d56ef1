#include "platform/host.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/app_config.h"
#include "core/json_text.h"
#include "core/newest_only.h"
#include "platform/assets.h"
#include "platform/linux/bridge_scripts.h"

namespace vb::platform {
namespace {

// Host commands a page may send besides the program's own; only the two windows of the
// program get them.
bool host_commands_allowed(const std::string& label) {
  return label == kBeaconLabel || label == kSettingsLabel;
}

std::string random_key() {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 32; ++i) key += hex[rd() % 16];
  return key;
}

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

// How long a launch waits for the bus, and a second launch for the running instance, before
// it goes on without an answer: a stopped or busy first instance must not hold it up.
constexpr int kBusTimeoutMs = 2000;

// Notices replace each other in the page, so only the newest undelivered one is kept.
constexpr const char* kNotifyEvent = "notify";

// The object path GApplication exports the application under.
std::string app_object_path(const std::string& app_id) {
  std::string path = "/" + app_id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

// This process's own argument vector, for the running instance.
GVariant* own_arguments() {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("aay"));
  gchar* text = nullptr;
  gsize size = 0;
  if (g_file_get_contents("/proc/self/cmdline", &text, &size, nullptr)) {
    for (gsize at = 0; at < size; at += std::strlen(text + at) + 1) {
      g_variant_builder_add_value(&args, g_variant_new_bytestring(text + at));
    }
    g_free(text);
  }
  return g_variant_builder_end(&args);
}

// Hands this launch to the instance that owns the name: its command line with our argument
// vector and working folder, as GApplication's own remote launch sends it. Whatever the
// answer, or none within the wait, this launch is done.
void hand_over(GDBusConnection* bus, const std::string& app_id) {
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
  gchar* cwd = g_get_current_dir();
  g_variant_builder_add(&platform, "{sv}", "cwd", g_variant_new_bytestring(cwd));
  g_free(cwd);
  const std::string path = app_object_path(app_id);
  const std::string reply_path = path + "/CommandLine";
  GVariant* reply = g_dbus_connection_call_sync(
      bus, app_id.c_str(), path.c_str(), "org.gtk.Application", "CommandLine",
      g_variant_new("(o@aay@a{sv})", reply_path.c_str(), own_arguments(),
                    g_variant_builder_end(&platform)),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace

struct HostWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool resizable = true;
  std::set<std::string> listened;  // events this page listens to
};

struct Host::Impl {
  std::string app_id, data_dir, cache_dir;
  HostHandlers handlers;
  Host* self = nullptr;
  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  std::string key = random_key();
  std::thread::id main_thread = std::this_thread::get_id();
  std::map<std::string, std::unique_ptr<HostWindow>> windows;  // main thread only
  WindowSpec startup;
  bool started = false;
  int exit_code = 0;
  GDBusConnection* bus = nullptr;  // held for the whole run: our name lives with it

  // Events of which only the newest undelivered one counts, per window label.
  std::mutex newest_mu;
  std::map<std::string, NewestOnly> newest;

  // What other threads may read without a main-thread round trip.
  std::mutex cache_mu;
  std::map<std::string, std::pair<unsigned long, double>> cache;  // label -> (xid, scale)

  bool on_main() const { return std::this_thread::get_id() == main_thread; }

  void sync(const std::function<void()>& work) {
    if (on_main()) return work();
    std::promise<void> done;
    auto* boxed = new std::function<void()>([&] {
      work();
      done.set_value();
    });
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_boxed_once, boxed, delete_boxed);
    done.get_future().wait();
  }

  HostWindow* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
  bool alive(WebKitWebView* view) {
    for (auto& [l, w] : windows)
      if (w->view == view) return true;
    return false;
  }

  void update_cache(HostWindow* w) {
    GdkWindow* gw = gtk_widget_get_window(w->window);
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
    std::lock_guard lock(cache_mu);
    cache[w->label] = {GDK_WINDOW_XID(gw), double(gtk_widget_get_scale_factor(w->window))};
  }

  void send_to_page(WebKitWebView* view, const char* fn, const std::string& text,
                    GAsyncReadyCallback finished = nullptr, gpointer data = nullptr) {
    std::string script = std::string("window.") + fn + "(";
    append_json_string(script, text);
    script += ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kBridgeWorld, nullptr, nullptr,
                                        finished, data);
  }

  static std::string event_text(const std::string& event, const std::string& payload) {
    std::string text = "{\"event\":";
    append_json_string(text, event);
    text += ",\"payload\":" + payload + "}";
    return text;
  }

  void deliver(HostWindow* w, const std::string& event, const std::string& payload) {
    if (!w->listened.count(event)) return;  // nobody listens: the event is lost
    send_to_page(w->view, "__vbEvent", event_text(event, payload));
  }

  NewestOnly& newest_stream(const std::string& label) {
    std::lock_guard lock(newest_mu);
    return newest[label];  // never erased: the reference stays good
  }

  // Main thread: hands the newest waiting notice to the page. The next one goes only once
  // the page has run this one, so neither our queue nor the page's grows under a flood.
  void send_newest(const std::string& label) {
    NewestOnly& stream = newest_stream(label);
    std::optional<std::string> payload = stream.take();
    if (!payload) return;
    HostWindow* w = find(label);
    if (!w || !w->listened.count(kNotifyEvent)) {  // lost, as any event nobody listens to
      if (stream.done()) schedule_newest(label);
      return;
    }
    struct Sent {
      Impl* impl;
      std::string label;
    };
    send_to_page(
        w->view, "__vbEvent", event_text(kNotifyEvent, *payload),
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                           result, nullptr)) {
            g_object_unref(value);
          }
          if (sent->impl->newest_stream(sent->label).done()) {
            sent->impl->schedule_newest(sent->label);
          }
        },
        new Sent{this, label});
  }

  void schedule_newest(const std::string& label) {
    self->post([this, label] { send_newest(label); });
  }

  void answer(WebKitWebView* view, long long id, bool ok, const std::string& value) {
    if (!alive(view)) return;  // the window went away meanwhile
    std::string text = "{\"id\":" + std::to_string(id) + ",\"ok\":" + (ok ? "true" : "false");
    if (ok) {
      text += ",\"value\":" + (value.empty() ? std::string("null") : value) + "}";
    } else {
      text += ",\"error\":";
      append_json_string(text, value);
      text += "}";
    }
    send_to_page(view, "__vbAnswer", text);
  }

  void on_message(HostWindow* w, const std::string& text);
  void host_command(HostWindow* w, const std::string& cmd, const nlohmann::json& args,
                    const std::function<void(bool, std::string)>& reply);
  WebKitWebView* make_view(const WindowSpec& spec);
  bool create(const WindowSpec& spec);

  struct SignalCtx {
    Impl* impl;
    HostWindow* w;
  };
  void connect(gpointer instance, const char* signal, GCallback cb, HostWindow* w) {
    g_signal_connect_data(
        instance, signal, cb, new SignalCtx{this, w},
        [](gpointer p, GClosure*) { delete static_cast<SignalCtx*>(p); }, GConnectFlags(0));
  }
};

// ---- the custom scheme --------------------------------------------------------------------

static void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = load_asset(path && *path ? path : "/");
  if (!asset) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto* bytes = new std::string(std::move(asset->bytes));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes->data(), gssize(bytes->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "vb-bytes", bytes,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(bytes->size()));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  // fetch() sees the type only through the header list.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- the bridge ---------------------------------------------------------------------------

void Host::Impl::host_command(HostWindow* w, const std::string& cmd, const nlohmann::json& args,
                              const std::function<void(bool, std::string)>& reply) {
  if (!host_commands_allowed(w->label)) {
    return reply(false, "host command " + cmd + " is not allowed in window " + w->label);
  }
  if (cmd == "event.listen") {
    auto it = args.find("event");
    if (it == args.end() || !it->is_string()) {
      return reply(false, "invalid args `event` for host command " + cmd);
    }
    w->listened.insert(it->get<std::string>());
    return reply(true, "null");
  }
  if (cmd == "window.start_dragging") {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w->window));
    gint x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
    return reply(true, "null");
  }
  if (cmd == "window.internal_toggle_maximize") {
    // A window that cannot be resized cannot be maximised either.
    if (w->resizable) {
      if (gtk_window_is_maximized(GTK_WINDOW(w->window))) {
        gtk_window_unmaximize(GTK_WINDOW(w->window));
      } else {
        gtk_window_maximize(GTK_WINDOW(w->window));
      }
    }
    return reply(true, "null");
  }
  reply(false, "host command " + cmd + " not found");
}

void Host::Impl::on_message(HostWindow* w, const std::string& text) {
  nlohmann::json msg = nlohmann::json::parse(text, nullptr, false);
  if (!msg.is_object()) return;
  auto key_it = msg.find("key");
  // A call without this run's key is dropped unanswered.
  if (key_it == msg.end() || !key_it->is_string() || key_it->get<std::string>() != key) return;
  auto id_it = msg.find("id");
  auto cmd_it = msg.find("cmd");
  if (id_it == msg.end() || !id_it->is_number_integer() || cmd_it == msg.end() ||
      !cmd_it->is_string()) {
    return;
  }
  const long long id = id_it->get<long long>();
  const std::string cmd = cmd_it->get<std::string>();
  nlohmann::json args = msg.value("args", nlohmann::json::object());
  if (!args.is_object()) args = nlohmann::json::object();

  WebKitWebView* view = w->view;
  auto reply = [this, view, id](bool ok, std::string value) {
    if (id == 0) return;  // drag presses expect no answer
    auto deliver_answer = [this, view, id, ok, value = std::move(value)] {
      answer(view, id, ok, value);
    };
    if (on_main()) {
      deliver_answer();
    } else {
      self->post(deliver_answer);
    }
  };

  if (cmd.rfind("event.", 0) == 0 || cmd.rfind("window.", 0) == 0) {
    return host_command(w, cmd, args, reply);
  }
  const char* uri = webkit_web_view_get_uri(view);
  const std::string origin = std::string(kOrigin) + "/";
  if (!uri || std::strncmp(uri, origin.c_str(), origin.size()) != 0) {
    return reply(false, "command " + cmd + " is not allowed from this page");
  }
  PageCommand command{cmd, std::move(args), w->label, reply};
  if (!handlers.command || !handlers.command(command)) {
    reply(false, "command " + cmd + " not found");
  }
}

// ---- windows ------------------------------------------------------------------------------

WebKitWebView* Host::Impl::make_view(const WindowSpec& spec) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const char* allow[] = {"varrow://*/*", nullptr};
  WebKitUserScript* page_script = webkit_user_script_new(
      page_world_bridge_script(key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  WebKitUserScript* bridge_script = webkit_user_script_new_for_world(
      bridge_world_script(key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, page_script);
  webkit_user_content_manager_add_script(ucm, bridge_script);
  webkit_user_script_unref(page_script);
  webkit_user_script_unref(bridge_script);
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, kBridgeHandler,
                                                                       kBridgeWorld);

  WebKitSettings* settings = webkit_settings_new();
  // Without the compositing mode a page costs far less memory and CPU, but this WebKit's
  // non-composited path blends each partial update over the last frame instead of replacing
  // it, so a transparent page keeps the ghosts of everything that shrank or moved. Only the
  // opaque windows can have the cheap path.
  webkit_settings_set_hardware_acceleration_policy(
      settings, spec.transparent ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  WebKitWebsitePolicies* policies = spec.autoplay ? webkit_website_policies_new_with_policies(
                                                        "autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
                                                  : webkit_website_policies_new();
  // Every other window shares the beacon's web process: a second one would cost tens of MB.
  HostWindow* beacon = spec.label == kBeaconLabel ? nullptr : find(kBeaconLabel);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "related-view", beacon ? beacon->view : nullptr,
      "settings", settings, "user-content-manager", ucm, "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  g_object_unref(ucm);
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  return view;
}

bool Host::Impl::create(const WindowSpec& spec) {
  if (windows.count(spec.label)) return false;
  auto w = std::make_unique<HostWindow>();
  w->label = spec.label;
  w->resizable = spec.resizable;
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, spec.title.c_str());
  gtk_window_set_default_size(win, spec.width, spec.height);
  gtk_window_set_resizable(win, spec.resizable);
  gtk_window_set_decorated(win, spec.decorated);
  gtk_window_set_keep_above(win, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, spec.skip_taskbar);
  gtk_window_set_focus_on_map(win, spec.focus_on_map);
  if (spec.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (spec.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window));
    if (visual) gtk_widget_set_visual(w->window, visual);
    gtk_widget_set_app_paintable(w->window, TRUE);
    g_signal_connect(w->window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) {
                       cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                       cairo_set_source_rgba(cr, 0, 0, 0, 0);
                       cairo_paint(cr);
                       return FALSE;
                     }),
                     nullptr);
  }

  w->view = make_view(spec);
  gtk_widget_set_size_request(GTK_WIDGET(w->view), spec.width, spec.height);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  HostWindow* raw = w.get();
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(w->view);
  connect(ucm, "script-message-received::varrow",
          G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer p) {
            auto* c = static_cast<SignalCtx*>(p);
            JSCValue* v = webkit_javascript_result_get_js_value(r);
            if (!jsc_value_is_string(v)) return;
            char* s = jsc_value_to_string(v);
            c->impl->on_message(c->w, s);
            g_free(s);
          }),
          raw);
  connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
            // A new document starts with no listeners.
            if (e == WEBKIT_LOAD_COMMITTED) static_cast<SignalCtx*>(p)->w->listened.clear();
          }),
          raw);
  connect(w->view, "context-menu",
          G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) -> gboolean { return TRUE; }),
          raw);
  connect(w->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
            auto* c = static_cast<SignalCtx*>(p);
            auto& refuse = c->impl->handlers.refuse_close;
            return refuse && refuse(c->w->label);
          }),
          raw);
  connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
            auto* c = static_cast<SignalCtx*>(p);
            const std::string label = c->w->label;
            {
              std::lock_guard lock(c->impl->cache_mu);
              c->impl->cache.erase(label);
            }
            c->impl->windows.erase(label);
          }),
          raw);
  auto refresh = +[](GtkWidget*, gpointer p) {
    auto* c = static_cast<SignalCtx*>(p);
    c->impl->update_cache(c->w);
  };
  connect(w->window, "realize", G_CALLBACK(refresh), raw);
  connect(w->window, "notify::scale-factor", G_CALLBACK(refresh), raw);

  windows[spec.label] = std::move(w);
  const std::string uri = std::string(kOrigin) + "/" + spec.page;
  webkit_web_view_load_uri(raw->view, uri.c_str());
  gtk_widget_show_all(raw->window);
  return true;
}

// ---- Host ---------------------------------------------------------------------------------

Host::Host(std::string app_id, std::string data_dir, std::string cache_dir, HostHandlers handlers)
    : impl_(std::make_unique<Impl>()) {
  impl_->app_id = std::move(app_id);
  impl_->data_dir = std::move(data_dir);
  impl_->cache_dir = std::move(cache_dir);
  impl_->handlers = std::move(handlers);
  impl_->self = this;
}

Host::~Host() = default;

Host::RunResult Host::run(const WindowSpec& startup) {
  // The single-instance guard first: our name on the session bus. Without a bus there is no
  // guard, and the program must not run as a second copy.
  GError* error = nullptr;
  impl_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!impl_->bus) {
    RunResult failed{1, std::string("no session bus: ") + error->message};
    g_error_free(error);
    return failed;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      impl_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", impl_->app_id.c_str(), 4u /* do not queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
  if (!reply) {
    RunResult failed{1,
                     std::string("the application name cannot be registered: ") + error->message};
    g_error_free(error);
    return failed;
  }
  guint32 owner = 0;
  g_variant_get(reply, "(u)", &owner);
  g_variant_unref(reply);
  if (owner == 3 /* another process owns it */) {
    hand_over(impl_->bus, impl_->app_id);
    return {0, {}};
  }

  // Wayland gives windows no global position: the beacon needs X11.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* name = gdk_get_display_arg_name();
    if (!name) name = g_getenv("DISPLAY");
    return {1, std::string("cannot open display: ") + (name ? name : "DISPLAY is not set")};
  }

  impl_->startup = startup;
  // GApplication finds the name already ours and runs as the primary instance.
  impl_->app = gtk_application_new(impl_->app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(
      impl_->app, "startup", G_CALLBACK(+[](GApplication* app, gpointer p) {
        auto* impl = static_cast<Impl*>(p);
        g_application_hold(app);  // windows come and go; the program stays
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", impl->data_dir.c_str(), "base-cache-directory",
            impl->cache_dir.c_str(), nullptr);
        impl->context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        webkit_web_context_register_uri_scheme(impl->context, kScheme, serve_asset, nullptr,
                                               nullptr);
        WebKitSecurityManager* sm = webkit_web_context_get_security_manager(impl->context);
        webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
        if (auto icon = load_asset("/icon.png")) {
          GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
          if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->bytes.data()),
                                      icon->bytes.size(), nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr)) {
            gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
          }
          g_object_unref(loader);
        }
      }),
      impl_.get());
  g_signal_connect(impl_->app, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine*, gpointer p) -> int {
                     auto* impl = static_cast<Impl*>(p);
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
  if (!g_application_register(G_APPLICATION(impl_->app), nullptr, &error)) {
    RunResult failed{1, error->message};
    g_error_free(error);
    return failed;
  }
  int status = g_application_run(G_APPLICATION(impl_->app), 0, nullptr);
  return {impl_->started ? impl_->exit_code : status, {}};
}

void Host::post(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_boxed_once, new std::function<void()>(std::move(work)),
                  delete_boxed);
}

void Host::invoke_sync(const std::function<void()>& work) {
  impl_->sync(work);
}

// On the main thread an event goes out at once, so it reaches the page ahead of anything
// sent after it there (a command's answer follows the events the command emitted).
void Host::emit_to(const std::string& label, const std::string& event, std::string payload) {
  if (event == kNotifyEvent) {
    if (impl_->newest_stream(label).offer(std::move(payload))) impl_->schedule_newest(label);
    return;
  }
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

void Host::exit(int code) {
  post([this, code] {
    impl_->exit_code = code;
    for (auto& [label, w] : impl_->windows) gtk_widget_hide(w->window);
    g_application_quit(G_APPLICATION(impl_->app));
  });
}

bool Host::exists(const std::string& label) {
  bool found = false;
  impl_->sync([&] { found = impl_->find(label) != nullptr; });
  return found;
}

bool Host::create_window(const WindowSpec& spec) {
  bool ok = false;
  impl_->sync([&] { ok = impl_->create(spec); });
  return ok;
}

bool Host::is_visible(const std::string& label) {
  bool visible = false;
  impl_->sync([&] {
    if (HostWindow* w = impl_->find(label)) visible = gtk_widget_get_visible(w->window);
  });
  return visible;
}

#define VB_WINDOW_OP(name, body)                \
  void Host::name(const std::string& label) {   \
    impl_->sync([&] {                           \
      if (HostWindow* w = impl_->find(label)) { \
        body;                                   \
      }                                         \
    });                                         \
  }

VB_WINDOW_OP(show, gtk_widget_show(w->window))
VB_WINDOW_OP(hide, gtk_widget_hide(w->window))
VB_WINDOW_OP(unminimize, gtk_window_deiconify(GTK_WINDOW(w->window)))
VB_WINDOW_OP(focus, gtk_window_present(GTK_WINDOW(w->window)))
VB_WINDOW_OP(close, gtk_window_close(GTK_WINDOW(w->window)))
#undef VB_WINDOW_OP

void Host::hide_all() {
  impl_->sync([&] {
    for (auto& [label, w] : impl_->windows) gtk_widget_hide(w->window);
  });
}

namespace {

void call_bus_name_method(GApplication* app, const char* method, GVariant* args) {
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (!bus) return g_variant_unref(g_variant_ref_sink(args));
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace

void Host::release_single_instance() {
  impl_->sync([&] {
    call_bus_name_method(G_APPLICATION(impl_->app), "ReleaseName",
                         g_variant_new("(s)", impl_->app_id.c_str()));
  });
}

void Host::reclaim_single_instance() {
  impl_->sync([&] {
    call_bus_name_method(G_APPLICATION(impl_->app), "RequestName",
                         g_variant_new("(su)", impl_->app_id.c_str(), 4u /* DO_NOT_QUEUE */));
  });
}

void Host::set_ignore_cursor(const std::string& label, bool ignore) {
  impl_->sync([&] {
    HostWindow* w = impl_->find(label);
    GdkWindow* gw = w ? gtk_widget_get_window(w->window) : nullptr;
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

std::optional<MonitorInfo> Host::current_monitor(const std::string& label) {
  std::optional<MonitorInfo> info;
  impl_->sync([&] {
    HostWindow* w = impl_->find(label);
    GdkWindow* gw = w ? gtk_widget_get_window(w->window) : nullptr;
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

void Host::set_position(const std::string& label, Position p) {
  impl_->sync([&] {
    if (HostWindow* w = impl_->find(label)) {
      // GTK positions X11 windows in its own (integer-scaled) units.
      const int scale = std::max(1, gtk_widget_get_scale_factor(w->window));
      gtk_window_move(GTK_WINDOW(w->window), p.x / scale, p.y / scale);
    }
  });
}

unsigned long Host::x11_window(const std::string& label) {
  std::lock_guard lock(impl_->cache_mu);
  auto it = impl_->cache.find(label);
  return it == impl_->cache.end() ? 0 : it->second.first;
}

double Host::scale_factor(const std::string& label) {
  std::lock_guard lock(impl_->cache_mu);
  auto it = impl_->cache.find(label);
  return it == impl_->cache.end() ? 0.0 : it->second.second;
}

}  // namespace vb::platform
