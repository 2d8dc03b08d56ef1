/*
 * Checks the tray menu's fixed item list and how a chosen id is turned into actions:
 * tray_menu_items must return exactly four items whose ids and labels match in order, and
 * on_tray_menu_event is driven with one id per case against a Recorder that stands in for
 * TrayActions. Each case fixes whether the beacon exists and is visible, so the toggle item's
 * choice between hiding, showing or doing nothing can be checked from the recorded calls alone.
 */
#include "app/tray_menu.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vb::app {
namespace {

// Records what a menu choice asked for, against a beacon in a given state.
class Recorder final : public TrayActions {
 public:
  // The two flags are fixed at construction, so each dispatch case sees one beacon state that
  // never changes while the event is handled.
  Recorder(bool exists, bool visible) : exists_(exists), visible_(visible) {}
  bool beacon_exists() override { return exists_; }
  bool beacon_visible() override { return visible_; }
  void hide_beacon() override { calls.push_back("hide"); }
  void show_beacon() override { calls.push_back("show"); }
  void open_settings() override { calls.push_back("open_settings"); }
  void check_for_updates() override { calls.push_back("check_for_updates"); }
  // The exit code is written into the entry, so a case can tell a quit with 0 from any other code.
  void quit(int code) override { calls.push_back("quit " + std::to_string(code)); }

  // Every action appends one entry in call order, so an id that must do nothing is proved by an
  // empty list and an id that must do one thing by a list of exactly one.
  std::vector<std::string> calls;

 private:
  bool exists_;
  bool visible_;
};

TEST(TrayMenu, ItemsInTheirOrder) {
  const auto items = tray_menu_items();
  ASSERT_EQ(items.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"settings", "Настройки"},
      {"toggle", "Скрыть / показать маячок"},
      {"update", "Проверить обновления"},
      {"quit", "Выход"}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(items[i].id, want[i].first);
    EXPECT_EQ(items[i].text, want[i].second);
  }
}

// One dispatch scenario: the id handed to on_tray_menu_event, the beacon state the Recorder
// reports, and the exact calls expected, in order.
struct DispatchCase {
  const char* name;
  std::string id;
  bool beacon_exists;
  bool beacon_visible;
  std::vector<std::string> calls;
};

void PrintTo(const DispatchCase& c, std::ostream* os) {
  *os << c.name;
}

class TrayMenuDispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(TrayMenuDispatch, DoesWhatTheItemSays) {
  const DispatchCase& c = GetParam();
  Recorder recorder(c.beacon_exists, c.beacon_visible);
  on_tray_menu_event(recorder, c.id);
  EXPECT_EQ(recorder.calls, c.calls);
}

// With no beacon, toggle asks nothing of it, while settings still opens. Visible leads to hide and
// hidden to show. The a_label case passes an item's label text as the id and expects nothing,
// which shows that dispatch matches ids only, never the displayed text.
INSTANTIATE_TEST_SUITE_P(
    Ids, TrayMenuDispatch,
    testing::Values(DispatchCase{"settings", "settings", true, true, {"open_settings"}},
                    DispatchCase{
                        "settings_without_beacon", "settings", false, false, {"open_settings"}},
                    DispatchCase{"update", "update", true, true, {"check_for_updates"}},
                    DispatchCase{"quit", "quit", true, true, {"quit 0"}},
                    DispatchCase{"toggle_visible", "toggle", true, true, {"hide"}},
                    DispatchCase{"toggle_hidden", "toggle", true, false, {"show"}},
                    DispatchCase{"toggle_without_beacon", "toggle", false, false, {}},
                    // Ids are compared whole and byte for byte.
                    DispatchCase{"upper_case", "Quit", true, true, {}},
                    DispatchCase{"padded", " quit", true, true, {}},
                    DispatchCase{"trailing_nul", std::string("quit\0", 5), true, true, {}},
                    DispatchCase{"prefix", "setting", true, true, {}},
                    DispatchCase{"empty", "", true, true, {}},
                    DispatchCase{"a_label", "Выход", true, true, {}}),
    [](const testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vb::app
