// The tray icon as our own org.kde.StatusNotifierItem with a com.canonical.dbusmenu menu,
// exported over GDBus. libayatana-appindicator would be shorter but never hears a left
// click (Activate), which opens the settings window.

#include "platform/tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace vb::platform {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

// The menu never changes, so its layout stays at one revision.
constexpr guint32 kLayoutRevision = 1;

// dbusmenu reads "_" as a mnemonic marker; a literal one is written twice.
std::string menu_label(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// One pixmap for IconPixmap: width, height and ARGB32 pixels in network byte order
// (straight alpha), row after row.
GVariant* pixmaps_from_png(const std::string& png, std::string* error) {
  GError* err = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &err);
  if (loader != nullptr) {
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                &err)) {
      gdk_pixbuf_loader_close(loader, &err);
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
  }
  GdkPixbuf* pixbuf =
      (loader != nullptr && err == nullptr) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf == nullptr || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    *error = std::string("the tray icon is not a readable PNG image") +
             (err != nullptr ? std::string(": ") + err->message : std::string());
    if (err != nullptr) g_error_free(err);
    if (loader != nullptr) g_object_unref(loader);
    return nullptr;
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<guchar> argb(static_cast<size_t>(width) * height * 4);
  guchar* out = argb.data();
  for (int y = 0; y < height; ++y) {
    const guchar* p = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += channels) {
      *out++ = alpha ? p[3] : 0xff;
      *out++ = p[0];
      *out++ = p[1];
      *out++ = p[2];
    }
  }
  g_object_unref(loader);

  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add(
      &builder, "(ii@ay)", width, height,
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guchar)));
  return g_variant_builder_end(&builder);
}

}  // namespace

struct Tray::Impl {
  TrayConfig cfg;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  GVariant* pixmaps = nullptr;  // owned reference
  guint item_registration = 0;
  guint menu_registration = 0;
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
    if (bus != nullptr) {
      if (item_registration != 0) g_dbus_connection_unregister_object(bus, item_registration);
      if (menu_registration != 0) g_dbus_connection_unregister_object(bus, menu_registration);
    }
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
    if (node != nullptr) g_dbus_node_info_unref(node);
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

  // ---- com.canonical.dbusmenu --------------------------------------------------------
  // Ids: 0 is the root, item i of the configuration is i + 1.

  bool known_id(gint32 id) const { return id >= 0 && static_cast<size_t>(id) <= cfg.items.size(); }

  static bool wanted(GVariant* names, const char* name) {
    const gsize n = g_variant_n_children(names);
    if (n == 0) return true;  // no names asks for all
    for (gsize i = 0; i < n; ++i) {
      const char* s = nullptr;
      g_variant_get_child(names, i, "&s", &s);
      if (g_strcmp0(s, name) == 0) return true;
    }
    return false;
  }

  GVariant* menu_properties(gint32 id, GVariant* names) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
      if (wanted(names, "children-display")) {
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
      }
    } else {
      const std::string label = menu_label(cfg.items[id - 1].text);
      if (wanted(names, "label")) {
        g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(label.c_str()));
      }
      if (wanted(names, "enabled")) {
        g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
      }
      if (wanted(names, "visible")) {
        g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
      }
    }
    return g_variant_builder_end(&props);
  }

  GVariant* menu_layout(gint32 id, gint32 depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0) {
      for (size_t i = 0; i < cfg.items.size(); ++i) {
        g_variant_builder_add(&children, "v",
                              menu_layout(static_cast<gint32>(i + 1), depth - 1, names));
      }
    }
    return g_variant_new("(i@a{sv}@av)", id, menu_properties(id, names),
                         g_variant_builder_end(&children));
  }

  void menu_call(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
    auto unknown_id = [invocation](gint32 id) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no menu item with id %d", id);
    };
    if (method == "GetLayout") {
      gint32 parent = 0, depth = 0;
      GVariant* names = nullptr;
      g_variant_get(params, "(ii@as)", &parent, &depth, &names);
      if (known_id(parent)) {
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(u@(ia{sv}av))", kLayoutRevision, menu_layout(parent, depth, names)));
      } else {
        unknown_id(parent);
      }
      g_variant_unref(names);
    } else if (method == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(params, "(@ai@as)", &ids, &names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      const gsize n = g_variant_n_children(ids);
      for (gsize i = 0; i < n; ++i) {
        gint32 id = 0;
        g_variant_get_child(ids, i, "i", &id);
        if (known_id(id)) {
          g_variant_builder_add(&out, "(i@a{sv})", id, menu_properties(id, names));
        }
      }
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
      g_variant_unref(ids);
      g_variant_unref(names);
    } else if (method == "GetProperty") {
      gint32 id = 0;
      const char* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      if (!known_id(id)) return unknown_id(id);
      GVariant* one = g_variant_new_strv(&name, 1);
      g_variant_ref_sink(one);
      GVariant* props = menu_properties(id, one);
      g_variant_ref_sink(props);
      g_variant_unref(one);
      GVariant* value = g_variant_lookup_value(props, name, nullptr);
      g_variant_unref(props);
      if (value == nullptr) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "menu item %d has no property %s", id, name);
        return;
      }
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@v)", g_variant_new_variant(value)));
      g_variant_unref(value);
    } else if (method == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      if (!known_id(id)) return unknown_id(id);
      const std::string chosen = chosen_item(id, event);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (!chosen.empty()) fire_menu({chosen});
    } else if (method == "EventGroup") {
      GVariant* events = g_variant_get_child_value(params, 0);
      const gsize n = g_variant_n_children(events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      std::vector<std::string> chosen;
      gsize failed = 0;
      for (gsize i = 0; i < n; ++i) {
        gint32 id = 0;
        const char* event = nullptr;
        g_variant_get_child(events, i, "(i&svu)", &id, &event, nullptr, nullptr);
        if (!known_id(id)) {
          g_variant_builder_add(&errors, "i", id);
          ++failed;
          continue;
        }
        std::string one = chosen_item(id, event);
        if (!one.empty()) chosen.push_back(std::move(one));
      }
      g_variant_unref(events);
      if (n > 0 && failed == n) {
        g_variant_builder_clear(&errors);
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no menu item with any of the ids");
        return;
      }
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      fire_menu(chosen);
    } else if (method == "AboutToShow") {
      gint32 id = 0;
      g_variant_get(params, "(i)", &id);
      if (!known_id(id)) return unknown_id(id);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (method == "AboutToShowGroup") {
      GVariant* ids = g_variant_get_child_value(params, 0);
      GVariantBuilder updates, errors;
      g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      const gsize n = g_variant_n_children(ids);
      for (gsize i = 0; i < n; ++i) {
        gint32 id = 0;
        g_variant_get_child(ids, i, "i", &id);
        if (!known_id(id)) g_variant_builder_add(&errors, "i", id);
      }
      g_variant_unref(ids);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_builder_end(&updates),
                                    g_variant_builder_end(&errors)));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "no method %s", method.c_str());
    }
  }

  GVariant* menu_property(const char* name) const {
    const std::string p = name;
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  // The configuration id of the item that an event chose, or "" when the event chooses
  // nothing (hover, open, close, or the root).
  std::string chosen_item(gint32 id, const char* event) const {
    if (id == 0 || g_strcmp0(event, "clicked") != 0) return {};
    return cfg.items[id - 1].id;
  }

  // Last thing done for a call: the callback may end the Tray.
  void fire_menu(const std::vector<std::string>& ids) {
    auto on_menu = cfg.on_menu;
    if (!on_menu) return;
    for (const auto& id : ids) on_menu(id);
  }

  // ---- GDBus glue -----------------------------------------------------------------

  static void on_method_call(GDBusConnection*, const char*, const char*, const char* interface,
                             const char* method, GVariant* params,
                             GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(interface, kItemInterface) == 0) {
      self->item_call(method, invocation);
    } else {
      self->menu_call(method, params, invocation);
    }
  }

  static GVariant* on_get_property(GDBusConnection*, const char*, const char*,
                                   const char* interface, const char* name, GError** error,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GVariant* value = g_strcmp0(interface, kItemInterface) == 0 ? self->item_property(name)
                                                                : self->menu_property(name);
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
  impl->pixmaps = pixmaps_from_png(cfg.icon_png, error);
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

  impl->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {
      Impl::on_method_call, Impl::on_get_property, nullptr, {}};
  impl->item_registration = g_dbus_connection_register_object(
      impl->bus, kItemPath, g_dbus_node_info_lookup_interface(impl->node, kItemInterface), &vtable,
      impl.get(), nullptr, &err);
  if (impl->item_registration != 0) {
    impl->menu_registration = g_dbus_connection_register_object(
        impl->bus, kMenuPath, g_dbus_node_info_lookup_interface(impl->node, kMenuInterface),
        &vtable, impl.get(), nullptr, &err);
  }
  if (impl->menu_registration == 0) {
    *error = std::string("cannot export the tray icon on the session bus: ") + err->message;
    g_error_free(err);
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
