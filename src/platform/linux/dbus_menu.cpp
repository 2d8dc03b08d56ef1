/*
 * Serves a fixed list of tray items over com.canonical.dbusmenu. export_on builds an Impl that
 * owns the items, the callback and a bus reference, then registers it. GDBus routes method calls
 * through on_method_call to menu_call, and property reads through on_get_property to
 * menu_property. Items get ids by position: the root is 0 and items[i] is i + 1, and every item is
 * reported enabled and visible. Clicks become configuration ids, which go to on_chosen only after
 * the reply is sent.
 */
#include "platform/linux/dbus_menu.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/dbus_interfaces.h"

namespace vb::platform {

namespace {

// The menu never changes, so its layout stays at one revision.
constexpr guint32 kLayoutRevision = 1;

// dbusmenu reads "_" as a mnemonic marker; a literal one is written twice.
std::string menu_label(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    // Example: "Save_as" becomes "Save__as", which the host shows as "Save_as".
    if (c == '_') out += '_';
  }
  return out;
}

}  // namespace

// Everything the D-Bus callbacks need; its address is the registration's user_data, so it must
// outlive the registration, which its destructor ends.
struct DbusMenu::Impl {
  std::vector<TrayMenuItem> items;
  OnChosen on_chosen;
  GDBusConnection* bus = nullptr;  // owned reference
  guint registration = 0;

  // Unregisters before dropping the bus reference, since the registration lives on that
  // connection. When registration failed, only the reference is dropped.
  ~Impl() {
    if (bus == nullptr) return;
    if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
    g_object_unref(bus);
  }

  // Valid ids run from 0 (the root) to items.size(). With 3 items, 0 to 3 pass, while 4 and -1
  // fail.
  bool known_id(gint32 id) const { return id >= 0 && static_cast<size_t>(id) <= items.size(); }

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

  // Only the root has children-display, and only items have label, enabled and visible. A name
  // asked of the wrong kind of node is simply missing from the dictionary.
  GVariant* menu_properties(gint32 id, GVariant* names) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
      if (wanted(names, "children-display")) {
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
      }
    } else {
      // id is at least 1 here, and every caller has already checked that it is at most
      // items.size().
      const std::string label = menu_label(items[id - 1].text);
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
    // Only the root has children. A depth of 0 leaves them out, while any other depth, negative
    // included, lists every item.
    if (id == 0 && depth != 0) {
      for (size_t i = 0; i < items.size(); ++i) {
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
      // A parent that is an item rather than the root yields that item alone, with no children.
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
        // Unknown ids are left out of the answer rather than failing the whole group.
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
      // The one wanted name is wrapped as a one-element string array, so menu_properties filters
      // as it does for a group call. Both floating values are sunk so they can be released
      // explicitly.
      GVariant* one = g_variant_new_strv(&name, 1);
      g_variant_ref_sink(one);
      GVariant* props = menu_properties(id, one);
      g_variant_ref_sink(props);
      g_variant_unref(one);
      GVariant* value = g_variant_lookup_value(props, name, nullptr);
      g_variant_unref(props);
      // Reached when a name does not belong to that node, for example children-display asked of an
      // item.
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
      // The reply goes out before the callback fires, because the callback may destroy this Impl.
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
      // The call fails only when every id in a non-empty group is unknown. Otherwise the unknown
      // ids go back in the error list and the valid clicks still fire.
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
      // FALSE: the layout never needs an update before it is shown.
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
    // Version 3 of the dbusmenu protocol. The other values are fixed: plain text direction, normal
    // status, and no icon theme path.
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
    return items[id - 1].id;
  }

  // Last thing done for a call: the callback may end the menu, so nothing of it is touched
  // after the first call.
  void fire_menu(const std::vector<std::string>& ids) {
    // The callback is copied first, so it survives if calling it destroys this Impl and with it
    // on_chosen.
    auto chosen = on_chosen;
    if (!chosen) return;
    for (const auto& id : ids) chosen(id);
  }

  // ---- GDBus glue -----------------------------------------------------------------

  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant* params,
                             GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<Impl*>(data)->menu_call(method, params, invocation);
  }

  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* name, GError** error, gpointer data) {
    GVariant* value = static_cast<Impl*>(data)->menu_property(name);
    if (value == nullptr) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    }
    return value;
  }
};

DbusMenu::DbusMenu(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DbusMenu::~DbusMenu() = default;

std::unique_ptr<DbusMenu> DbusMenu::export_on(GDBusConnection* bus, const char* path,
                                              std::vector<TrayMenuItem> items, OnChosen on_chosen,
                                              std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->items = std::move(items);
  impl->on_chosen = std::move(on_chosen);
  // The bus is referenced so the destructor can unregister on it even after the caller drops its
  // own reference.
  impl->bus = G_DBUS_CONNECTION(g_object_ref(bus));

  // The vtable holds no menu state, so one static table serves every menu; each Impl is reached
  // through user_data.
  static const GDBusInterfaceVTable vtable = {
      Impl::on_method_call, Impl::on_get_property, nullptr, {}};
  impl->registration =
      export_interface(bus, path, "com.canonical.dbusmenu", vtable, impl.get(), error);
  // On failure impl is destroyed here, which releases the bus reference; export_interface has
  // already set *error.
  if (impl->registration == 0) return nullptr;
  return std::unique_ptr<DbusMenu>(new DbusMenu(std::move(impl)));
}

}  // namespace vb::platform
