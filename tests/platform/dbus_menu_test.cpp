// The tray's menu as a tray host sees it: exported on a private bus and called from a
// second connection, as the host's would be.
#include "platform/linux/dbus_menu.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vb::platform {
namespace {

// The object path the menu is exported at and called on; every call in these tests targets it.
constexpr const char* kPath = "/MenuBar";
// The D-Bus error name expected for any request that names an id the menu does not have.
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// Only one field is filled for each call: value on success, error on failure, so a test can
// compare both against fixed strings.
struct Reply {
  std::string value;  // the reply as g_variant_print writes it, types shown
  std::string error;  // the D-Bus error's name, or "" when the call succeeded
};

class DbusMenuTest : public testing::Test {
 protected:
  void SetUp() override {
    // A private bus daemon is started for each test, so nothing else on the machine sees or
    // answers the menu.
    test_bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(test_bus_);
    // Two separate connections: the server one exports the menu, and the client one calls it by
    // the server's unique name, as a tray host on its own connection would.
    server_ = connect();
    client_ = connect();
    ASSERT_NE(server_, nullptr);
    ASSERT_NE(client_, nullptr);
    std::string error;
    // Three items get the ids 1, 2, 3 in this order. The third item's label holds an underscore so
    // the tests can check that it is doubled in the exported label.
    menu_ = DbusMenu::export_on(
        server_, kPath,
        {{"settings", "Настройки"}, {"toggle", "Скрыть / показать"}, {"snake_case", "a_b"}},
        [this](const std::string& id) { on_chosen(id); }, &error);
    ASSERT_TRUE(menu_) << error;
  }

  // The menu is destroyed first, while the server connection is still open, so it can take its
  // object off the bus before the connections are closed.
  void TearDown() override {
    menu_.reset();
    for (GDBusConnection* c : {client_, server_}) {
      if (c == nullptr) continue;
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    g_test_dbus_down(test_bus_);
    g_object_unref(test_bus_);
  }

  // The message-bus flag makes the connection register with the daemon and get a unique name,
  // which the client needs as the destination of its calls.
  GDBusConnection* connect() {
    return g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(test_bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  // Calls the menu from the client. The menu answers on this thread's main context, so the
  // call is made asynchronously and the context runs until the reply is in.
  Reply call(const char* interface, const char* method, GVariant* params) {
    // Lives on this stack frame. The loop below does not return until the callback has set done,
    // so the pointer handed to the call outlives the callback.
    struct Pending {
      bool done = false;
      Reply reply;
    } pending;
    g_dbus_connection_call(
        client_, g_dbus_connection_get_unique_name(server_), kPath, interface, method, params,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* err = nullptr;
          GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
          if (value != nullptr) {
            gchar* text = g_variant_print(value, TRUE);
            p->reply.value = text;
            g_free(text);
            g_variant_unref(value);
          } else {
            // A remote error carries its D-Bus name. A local failure, such as the 10 s timeout,
            // has none, so its message is kept instead and can never equal an expected error name.
            gchar* name = g_dbus_error_get_remote_error(err);
            p->reply.error = name != nullptr ? name : err->message;
            g_free(name);
            g_error_free(err);
          }
          p->done = true;
        },
        &pending);
    while (!pending.done) g_main_context_iteration(nullptr, TRUE);
    return pending.reply;
  }

  Reply menu_call(const char* method, GVariant* params) {
    return call("com.canonical.dbusmenu", method, params);
  }

  // Virtual so that a subclass can act inside the callback, as DbusMenuEndedByCallback does by
  // destroying the menu.
  virtual void on_chosen(const std::string& id) { chosen_.push_back(id); }

  GTestDBus* test_bus_ = nullptr;
  GDBusConnection* server_ = nullptr;
  GDBusConnection* client_ = nullptr;
  std::unique_ptr<DbusMenu> menu_;
  std::vector<std::string> chosen_;
};

// Builds the string array of property names the requests take; an empty list gives an empty array.
// The new value is floating, so the "@as" of the enclosing g_variant_new takes it over.
GVariant* names(std::vector<const char*> list) {
  return g_variant_new_strv(list.data(), static_cast<gssize>(list.size()));
}

// ---- GetLayout ------------------------------------------------------------------------

TEST_F(DbusMenuTest, GetLayoutOfTheWholeMenu) {
  // Parent 0 is the root. Depth -1 asks for the whole tree, and an empty property list asks for
  // every property, so all three items come back with label, enabled and visible.
  const Reply r = menu_call("GetLayout", g_variant_new("(ii@as)", 0, -1, names({})));
  EXPECT_EQ(r.error, "");
  // The root shows its children as a submenu; each item is labelled, enabled and visible,
  // with the ids 1, 2, 3 in the order given, and "_" written twice so it is not a mnemonic.
  EXPECT_EQ(r.value,
            "(uint32 1, (0, {'children-display': <'submenu'>}, ["
            "<(1, {'label': <'Настройки'>, 'enabled': <true>, 'visible': <true>}, @av [])>, "
            "<(2, {'label': <'Скрыть / показать'>, 'enabled': <true>, 'visible': <true>}, "
            "@av [])>, "
            "<(3, {'label': <'a__b'>, 'enabled': <true>, 'visible': <true>}, @av [])>]))");
}

// A GetLayout request and its expected outcome. value stays empty when an error name is expected,
// because Reply fills only one of the two.
struct LayoutCase {
  const char* name;
  gint32 parent;
  gint32 depth;
  std::vector<const char*> properties;
  std::string value;
  std::string error;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class GetLayout : public DbusMenuTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(GetLayout, Answers) {
  const LayoutCase& c = GetParam();
  const Reply r =
      menu_call("GetLayout", g_variant_new("(ii@as)", c.parent, c.depth, names(c.properties)));
  EXPECT_EQ(r.error, c.error);
  EXPECT_EQ(r.value, c.value);
}

// Depth 0 leaves out the children, while depth -1 on item 2 gives that item alone. Asking for
// visible and type returns only visible, the one the items have, and gives the root an empty
// property map. Ids 4, one past the last item, and -1 are refused.
INSTANTIATE_TEST_SUITE_P(
    Requests, GetLayout,
    testing::Values(LayoutCase{"root_without_children",
                               0,
                               0,
                               {},
                               "(uint32 1, (0, {'children-display': <'submenu'>}, @av []))",
                               ""},
                    LayoutCase{"one_item_one_property",
                               2,
                               -1,
                               {"label"},
                               "(uint32 1, (2, {'label': <'Скрыть / показать'>}, @av []))",
                               ""},
                    LayoutCase{
                        "children_with_chosen_properties",
                        0,
                        1,
                        {"visible", "type"},
                        "(uint32 1, (0, @a{sv} {}, [<(1, {'visible': <true>}, @av [])>, "
                        "<(2, {'visible': <true>}, @av [])>, <(3, {'visible': <true>}, @av [])>]))",
                        ""},
                    LayoutCase{"id_past_the_last", 4, -1, {}, "", kInvalidArgs},
                    LayoutCase{"negative_id", -1, -1, {}, "", kInvalidArgs}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Id 9 names no item and is simply left out of the reply rather than failing the call, so only
// item 3 is described.
TEST_F(DbusMenuTest, GetGroupPropertiesSkipsUnknownIds) {
  const Reply r = menu_call(
      "GetGroupProperties",
      g_variant_new("(@ai@as)",
                    g_variant_new_fixed_array(G_VARIANT_TYPE_INT32,
                                              std::vector<gint32>{3, 9}.data(), 2, sizeof(gint32)),
                    names({"label"})));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.value, "([(3, {'label': <'a__b'>})],)");
}

TEST_F(DbusMenuTest, Properties) {
  const Reply r = call("org.freedesktop.DBus.Properties", "GetAll",
                       g_variant_new("(s)", "com.canonical.dbusmenu"));
  EXPECT_EQ(r.error, "");
  // Searched for rather than compared whole, so the reply may carry further properties without
  // breaking the test.
  EXPECT_NE(r.value.find("'Version': <uint32 3>"), std::string::npos) << r.value;
  EXPECT_NE(r.value.find("'TextDirection': <'ltr'>"), std::string::npos) << r.value;
  EXPECT_NE(r.value.find("'Status': <'normal'>"), std::string::npos) << r.value;
}

// ---- Event ----------------------------------------------------------------------------

struct EventCase {
  const char* name;
  gint32 id;
  const char* event;
  std::vector<std::string> chosen;
  std::string error;
};

void PrintTo(const EventCase& c, std::ostream* os) {
  *os << c.name;
}

class Event : public DbusMenuTest, public testing::WithParamInterface<EventCase> {};

// Only a "clicked" event on an item reaches the callback, and it passes the string id given at
// export, not the number. Hovered and opened events, and a click on the root, are accepted and do
// nothing; ids outside 1..3 fail.
TEST_P(Event, ReachesTheMenuCallbackOnlyForAClickedItem) {
  const EventCase& c = GetParam();
  const Reply r =
      menu_call("Event", g_variant_new("(isvu)", c.id, c.event, g_variant_new_int32(0), 0u));
  EXPECT_EQ(r.error, c.error);
  EXPECT_EQ(chosen_, c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Events, Event,
    testing::Values(EventCase{"first_clicked", 1, "clicked", {"settings"}, ""},
                    EventCase{"last_clicked", 3, "clicked", {"snake_case"}, ""},
                    EventCase{"hovered", 2, "hovered", {}, ""},
                    EventCase{"opened", 2, "opened", {}, ""},
                    EventCase{"root_clicked", 0, "clicked", {}, ""},
                    EventCase{"unknown_id", 4, "clicked", {}, kInvalidArgs},
                    EventCase{"negative_id", -2, "clicked", {}, kInvalidArgs}),
    [](const testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

// Ids 2 and 3 are clicked, 1 is only hovered, and 7 is unknown. The reply lists just 7 as an id
// error, while the callback receives toggle and then snake_case, in the group's order.
TEST_F(DbusMenuTest, EventGroupReportsUnknownIdsAndDeliversTheRest) {
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", 2, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&events, "(isvu)", 7, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&events, "(isvu)", 1, "hovered", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&events, "(isvu)", 3, "clicked", g_variant_new_int32(0), 0u);
  const Reply r =
      menu_call("EventGroup", g_variant_new("(@a(isvu))", g_variant_builder_end(&events)));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.value, "([7],)");
  EXPECT_EQ(chosen_, (std::vector<std::string>{"toggle", "snake_case"}));
}

// When no event in the group names a known item, the whole call fails instead of answering with a
// list of bad ids.
TEST_F(DbusMenuTest, EventGroupOfOnlyUnknownIdsFails) {
  const Reply r =
      menu_call("EventGroup", g_variant_new_parsed("([(8, 'clicked', <0>, uint32 0)],)"));
  EXPECT_EQ(r.error, kInvalidArgs);
  EXPECT_TRUE(chosen_.empty());
}

// A menu callback may end the menu (the program's quit does): the call is answered first,
// and every item of the group still reaches the callback.
class DbusMenuEndedByCallback : public DbusMenuTest {
 protected:
  // Destroys the menu from inside its own callback, as a quit chosen from the menu would.
  void on_chosen(const std::string& id) override {
    chosen_.push_back(id);
    menu_.reset();
  }
};

TEST_F(DbusMenuEndedByCallback, AnswersBeforeTheCallbackEndsIt) {
  const Reply r = menu_call(
      "EventGroup",
      g_variant_new_parsed("([(1, 'clicked', <0>, uint32 0), (2, 'clicked', <0>, uint32 0)],)"));
  EXPECT_EQ(r.error, "");
  // An empty id-error list proves the reply was built and sent even though the first callback had
  // already destroyed the menu.
  EXPECT_EQ(r.value, "(@ai [],)");
  EXPECT_EQ(chosen_, (std::vector<std::string>{"settings", "toggle"}));
  // The object left the bus with the menu.
  const Reply after = menu_call("AboutToShow", g_variant_new("(i)", 0));
  // The failure shows that destroying the menu also removed its object from the bus.
  EXPECT_EQ(after.error, "org.freedesktop.DBus.Error.UnknownMethod");
}

// ---- AboutToShow ----------------------------------------------------------------------

TEST_F(DbusMenuTest, AboutToShowNeverAsksForAnUpdate) {
  // Covers the root and the first and last items. Each must answer false, meaning the host need
  // not fetch the layout again.
  for (gint32 id : {0, 1, 3}) {
    const Reply r = menu_call("AboutToShow", g_variant_new("(i)", id));
    EXPECT_EQ(r.error, "") << id;
    EXPECT_EQ(r.value, "(false,)") << id;
  }
  EXPECT_EQ(menu_call("AboutToShow", g_variant_new("(i)", 4)).error, kInvalidArgs);
  EXPECT_TRUE(chosen_.empty());
}

// Unlike EventGroup, unknown ids here do not fail the call: they come back as the second array, 5
// and -1, beside an empty list of items needing an update.
TEST_F(DbusMenuTest, AboutToShowGroupReportsUnknownIds) {
  const Reply r = menu_call("AboutToShowGroup", g_variant_new_parsed("([0, 2, 5, -1],)"));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.value, "(@ai [], [5, -1])");
}

}  // namespace
}  // namespace vb::platform
