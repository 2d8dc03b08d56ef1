// The tray icon as our own org.kde.StatusNotifierItem with a com.canonical.dbusmenu menu,
// exported over GDBus. libayatana-appindicator would be shorter but never hears a left
// click (Activate), which opens the settings window.

#include "platform/tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/dbus_interfaces.h"
#include "platform/linux/dbus_menu.h"
#include "platform/linux/icon_pixmap.h"

namespace vb::platform {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

struct Tray::Impl {
  TrayConfig cfg;
  GDBusConnection* bus = nullptr;
  GVariant* pixmaps = nullptr;  // owned reference
  guint item_registration = 0;
  std::unique_ptr<DbusMenu> menu;
  std::string bus_name;  // org.kde.StatusNotifierItem-PID-N, once asked for
  guint name_owner_id = 0;
  guint watcher_watch_id = 0;
  bool name_settled = false;  // the bus answered our name request (acquired or refused)
  bool name_owned = false;
  bool watcher_present = false;
  GCancellable* cancellable = nullptr;
  GtkWidget* popup = nullptr;  // the right-click menu, built on first use

  ~Impl() {
    if (watcher_watch_id != 0) g_bus_unwatch_name(watcher_watch_id);
    if (item_registration != 0) g_dbus_connection_unregister_object(bus, item_registration);
    menu.reset();
    if (name_owner_id != 0) g_bus_unown_name(name_owner_id);
    if (cancellable != nullptr) {
      g_cancellable_cancel(cancellable);
      g_object_unref(cancellable);
    }
    if (popup != nullptr) {
      gtk_widget_destroy(popup);
      g_object_unref(popup);
    }
    if (bus != nullptr) {
      // The process may end right after this: make sure the bus has seen us go.
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (pixmaps != nullptr) g_variant_unref(pixmaps);
  }

  // ---- registration with the watcher ------------------------------------------------

  void register_with_watcher() {
    if (!watcher_present || !name_settled) return;
    // Without our own well-known name the watcher finds us by the connection's name.
    const char* service = name_owned ? bus_name.c_str() : g_dbus_connection_get_unique_name(bus);
    g_dbus_connection_call(
        bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", service), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer) {
          // A watcher that refuses us leaves the program without a tray, which it runs
          // without anyway until a watcher takes the item.
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (reply != nullptr) g_variant_unref(reply);
        },
        nullptr);
  }

  static void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->name_settled = true;
    self->name_owned = true;
    self->register_with_watcher();
  }

  static void on_name_lost(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const bool first_answer = !self->name_settled;
    self->name_settled = true;
    self->name_owned = false;
    if (first_answer) self->register_with_watcher();
  }

  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->watcher_present = true;
    self->register_with_watcher();
  }

  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
    static_cast<Impl*>(data)->watcher_present = false;
  }

  // ---- org.kde.StatusNotifierItem -------------------------------------------------

  GVariant* item_property(const char* name) {
    const std::string p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(cfg.id.c_str());
    // The item's name in the tray host's lists; no label is drawn beside the icon.
    if (p == "Title") return g_variant_new_string(cfg.tooltip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return g_variant_ref(pixmaps);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
    if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName" || p == "IconThemePath") {
      return g_variant_new_string("");
    }
    if (p == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), cfg.tooltip.c_str(), "");
    }
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
  }

  void item_call(const std::string& method, GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (method == "Activate") {
      auto on_activate = cfg.on_activate;
      if (on_activate) on_activate();
    } else if (method == "ContextMenu") {
      show_popup();
    }
    // SecondaryActivate (middle click) and Scroll do nothing.
  }

  // ---- the right-click menu ---------------------------------------------------------

  static void on_popup_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "vb-tray-index"));
    if (index >= self->cfg.items.size()) return;
    const std::string id = self->cfg.items[index].id;
    auto on_menu = self->cfg.on_menu;
    if (on_menu) on_menu(id);
  }

  void show_popup() {
    if (popup == nullptr) {
      popup = gtk_menu_new();
      g_object_ref_sink(popup);
      for (size_t i = 0; i < cfg.items.size(); ++i) {
        GtkWidget* item = gtk_menu_item_new_with_label(cfg.items[i].text.c_str());
        g_object_set_data(G_OBJECT(item), "vb-tray-index", GSIZE_TO_POINTER(i));
        g_signal_connect(item, "activate", G_CALLBACK(on_popup_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(popup), item);
      }
      gtk_widget_show_all(popup);
    }
    // The request comes over the bus, not with a GTK event: the menu is placed at the
    // pointer on the root window, and a right-button release there stands in for the
    // event that GTK wants to know which pointer grabs the menu.
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer == nullptr) return;
    GdkScreen* screen = nullptr;
    GdkRectangle at = {0, 0, 1, 1};
    gdk_device_get_position(pointer, &screen, &at.x, &at.y);
    if (screen == nullptr) screen = gdk_display_get_default_screen(display);
    GdkWindow* root = gdk_screen_get_root_window(screen);
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_RELEASE);
    trigger->button.window = GDK_WINDOW(g_object_ref(root));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    trigger->button.x = trigger->button.x_root = at.x;
    trigger->button.y = trigger->button.y_root = at.y;
    gdk_event_set_device(trigger, pointer);
    gtk_menu_set_screen(GTK_MENU(popup), screen);
    gtk_menu_popup_at_rect(GTK_MENU(popup), root, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
  }

  // ---- GDBus glue -----------------------------------------------------------------

  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer data) {
    static_cast<Impl*>(data)->item_call(method, invocation);
  }

  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* name, GError** error, gpointer data) {
    GVariant* value = static_cast<Impl*>(data)->item_property(name);
    if (value == nullptr) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    }
    return value;
  }
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Tray::~Tray() = default;

std::unique_ptr<Tray> Tray::create(TrayConfig cfg, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;

  auto impl = std::make_unique<Impl>();
  impl->pixmaps = icon_pixmaps_from_png(cfg.icon_png, error);
  if (impl->pixmaps == nullptr) return nullptr;
  g_variant_ref_sink(impl->pixmaps);
  impl->cfg = std::move(cfg);

  GError* err = nullptr;
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (impl->bus == nullptr) {
    *error = std::string("no session bus for the tray icon: ") + err->message;
    g_error_free(err);
    return nullptr;
  }

  static const GDBusInterfaceVTable vtable = {
      Impl::on_method_call, Impl::on_get_property, nullptr, {}};
  std::string export_error;
  impl->item_registration =
      export_interface(impl->bus, kItemPath, kItemInterface, vtable, impl.get(), &export_error);
  if (impl->item_registration != 0) {
    // The menu gets the item's own callback, so a group of chosen items reaches it even when
    // the first of them ends the Tray.
    impl->menu = DbusMenu::export_on(impl->bus, kMenuPath, impl->cfg.items, impl->cfg.on_menu,
                                     &export_error);
  }
  if (!impl->menu) {
    *error = "cannot export the tray icon on the session bus: " + export_error;
    return nullptr;
  }

  // The well-known name lets the watcher see the item leave when the Tray ends, even
  // while the process (and its connection) goes on.
  static int serial = 0;
  impl->bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  impl->cancellable = g_cancellable_new();
  impl->name_owner_id = g_bus_own_name_on_connection(
      impl->bus, impl->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      Impl::on_name_acquired, Impl::on_name_lost, impl.get(), nullptr);
  impl->watcher_watch_id = g_bus_watch_name_on_connection(
      impl->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, Impl::on_watcher_appeared,
      Impl::on_watcher_vanished, impl.get(), nullptr);

  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

}  // namespace vb::platform
