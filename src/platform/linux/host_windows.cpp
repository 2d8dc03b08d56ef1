// Building the host's windows: the web context every view shares, and a window with its one
// web view, its page bridge scripts and its signals.
#include <gdk/gdkx.h>

#include "platform/linux/asset_scheme.h"
#include "platform/linux/bridge_scripts.h"
#include "platform/linux/host_impl.h"

namespace vb::platform {
namespace {

// Given to every connected signal handler: the Impl that owns the windows, and the one window the
// handler is about.
struct SignalCtx {
  Host::Impl* impl;
  HostWindow* w;
};

// Each connection gets its own SignalCtx. The destroy notifier deletes it when GLib drops the
// handler, on disconnect or when the instance is finalized, so no context outlives its connection.
void connect(Host::Impl* impl, gpointer instance, const char* signal, GCallback cb, HostWindow* w) {
  g_signal_connect_data(
      instance, signal, cb, new SignalCtx{impl, w},
      [](gpointer p, GClosure*) { delete static_cast<SignalCtx*>(p); }, GConnectFlags(0));
}

// Both scripts carry `key`, run at document start in the top frame only, and are limited to URLs
// of the host's scheme; one goes into the page's world, the other into kBridgeWorld. The message
// handler is registered in kBridgeWorld only, so only that world's script can post to the host.
// The caller owns the returned manager.
WebKitUserContentManager* bridge_content(const std::string& key, const std::string& scheme) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const std::string own_pages = scheme + "://*/*";
  // WebKit takes a null-terminated array; own_pages must outlive both script constructors.
  const char* allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* page_script = webkit_user_script_new(
      page_world_bridge_script(key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  WebKitUserScript* bridge_script = webkit_user_script_new_for_world(
      bridge_world_script(key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, page_script);
  webkit_user_content_manager_add_script(ucm, bridge_script);
  // The content manager holds its own references to the scripts.
  webkit_user_script_unref(page_script);
  webkit_user_script_unref(bridge_script);
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, kBridgeHandler,
                                                                       kBridgeWorld);
  return ucm;
}

// Uses an RGBA visual when the screen offers one. The draw handler clears the whole surface with
// SOURCE, which replaces pixels rather than blending over them; returning FALSE lets the web view
// draw on top.
void make_transparent(GtkWidget* window) {
  GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  if (visual) gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) {
                     cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                     cairo_set_source_rgba(cr, 0, 0, 0, 0);
                     cairo_paint(cr);
                     return FALSE;
                   }),
                   nullptr);
}

}  // namespace

// Creates the one web context, with website data and cache under the directories in settings, and
// registers the asset scheme on it. It must run before make_view, which gives `context` to views
// that are not related to the shared one.
void Host::Impl::start_web_context() {
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", settings.data_dir.c_str(),
                                      "base-cache-directory", settings.cache_dir.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager.
  g_object_unref(data);
  register_asset_scheme(context, settings.scheme);
  set_default_window_icon();
}

// Records the X11 window id and scale factor under the window's label, guarded by cache_mu. An
// unrealized window or a non-X11 backend leaves no entry.
void Host::Impl::update_cache(HostWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(w->window);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
  std::lock_guard lock(cache_mu);
  cache[w->label] = {GDK_WINDOW_XID(gw), double(gtk_widget_get_scale_factor(w->window))};
}

WebKitWebView* Host::Impl::make_view(const WindowSpec& spec) {
  WebKitUserContentManager* ucm = bridge_content(key, settings.scheme);
  WebKitSettings* view_settings = webkit_settings_new();
  // Without the compositing mode a page costs far less memory and CPU, but this WebKit's
  // non-composited path blends each partial update over the last frame instead of replacing
  // it, so a transparent page keeps the ghosts of everything that shrank or moved. Only the
  // opaque windows can have the cheap path.
  webkit_settings_set_hardware_acceleration_policy(
      view_settings, spec.transparent ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                      : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_back_forward_navigation_gestures(view_settings, FALSE);
  WebKitWebsitePolicies* policies = spec.autoplay ? webkit_website_policies_new_with_policies(
                                                        "autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
                                                  : webkit_website_policies_new();
  // A view related to another shares its web process (a second one would cost tens of MB)
  // and takes its web context from it, so it is given only one of the two.
  HostWindow* shared =
      spec.label == settings.shared_process_window ? nullptr : find(settings.shared_process_window);
  // shared is null for the shared window itself and whenever find returns null, e.g. before that
  // window exists; such a view takes `context` directly.
  GObject* view = shared ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", shared->view,
                                                 "settings", view_settings, "user-content-manager",
                                                 ucm, "website-policies", policies, nullptr))
                         : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                 "settings", view_settings, "user-content-manager",
                                                 ucm, "website-policies", policies, nullptr));
  // The view holds its own references to settings, policies and content manager.
  g_object_unref(view_settings);
  g_object_unref(policies);
  g_object_unref(ucm);
  // Without the clear background the view would paint its default opaque one over the transparent
  // window.
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  }
  return WEBKIT_WEB_VIEW(view);
}

// Returns false, creating nothing, when the label is taken. Otherwise it builds the toplevel from
// spec, adds its view, connects the signals, stores the window in `windows`, then loads the page
// and shows the window. Handlers reach the HostWindow through a raw pointer that stays valid until
// the destroy handler erases it.
bool Host::Impl::create(const WindowSpec& spec) {
  if (windows.count(spec.label)) return false;
  auto w = std::make_unique<HostWindow>();
  w->label = spec.label;
  w->resizable = spec.resizable;
  w->host_commands = spec.host_commands;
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
  if (spec.transparent) make_transparent(w->window);

  // The visual set by make_transparent must be in place before the window is realized, which
  // happens only at the show at the end.
  w->view = make_view(spec);
  // The size request becomes the view's minimum, so the window cannot be made smaller than the
  // spec's width and height.
  gtk_widget_set_size_request(GTK_WIDGET(w->view), spec.width, spec.height);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  // raw stays valid after the unique_ptr moves into `windows`, because only ownership moves.
  HostWindow* raw = w.get();
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(w->view);
  // The detail limits the handler to messages for kBridgeHandler.
  const std::string message_signal = std::string("script-message-received::") + kBridgeHandler;
  connect(this, ucm, message_signal.c_str(),
          G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer p) {
            auto* c = static_cast<SignalCtx*>(p);
            JSCValue* v = webkit_javascript_result_get_js_value(r);
            // Messages that are not strings are ignored; the copied string is freed after
            // on_message returns, so on_message must not keep the pointer.
            if (!jsc_value_is_string(v)) return;
            char* s = jsc_value_to_string(v);
            c->impl->on_message(c->w, s);
            g_free(s);
          }),
          raw);
  connect(this, w->view, "load-changed",
          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
            // A new document starts with no listeners.
            if (e == WEBKIT_LOAD_COMMITTED) static_cast<SignalCtx*>(p)->w->listened.clear();
          }),
          raw);
  // Returning TRUE marks the event handled, so no context menu is ever shown.
  connect(this, w->view, "context-menu",
          G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) -> gboolean { return TRUE; }),
          raw);
  // Returning TRUE stops the close; the window closes when there is no refuse_close handler or
  // when it returns false.
  connect(this, w->window, "delete-event",
          G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
            auto* c = static_cast<SignalCtx*>(p);
            auto& refuse = c->impl->handlers.refuse_close;
            return refuse && refuse(c->w->label);
          }),
          raw);
  connect(this, w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
            auto* c = static_cast<SignalCtx*>(p);
            // The label is copied first because erasing from `windows` destroys the HostWindow
            // that c->w points to.
            const std::string label = c->w->label;
            {
              std::lock_guard lock(c->impl->cache_mu);
              c->impl->cache.erase(label);
            }
            c->impl->windows.erase(label);
          }),
          raw);
  // Shared by realize, which gives the first X id, and by changes of the scale factor.
  auto refresh = +[](GtkWidget*, gpointer p) {
    auto* c = static_cast<SignalCtx*>(p);
    c->impl->update_cache(c->w);
  };
  connect(this, w->window, "realize", G_CALLBACK(refresh), raw);
  connect(this, w->window, "notify::scale-factor", G_CALLBACK(refresh), raw);

  windows[spec.label] = std::move(w);
  // The page is appended to the origin, e.g. page "index.html" gives origin() + "/index.html".
  const std::string uri = origin() + "/" + spec.page;
  webkit_web_view_load_uri(raw->view, uri.c_str());
  gtk_widget_show_all(raw->window);
  return true;
}

}  // namespace vb::platform
