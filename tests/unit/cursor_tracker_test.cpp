#include "core/cursor_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// One scripted reading per tick; every call is logged in order.
struct Reading {
  std::optional<std::pair<double, double>> cursor;
  std::optional<std::pair<std::int32_t, std::int32_t>> window = std::pair{0, 0};
  std::optional<double> scale = 1.0;
};

class FakeSource : public vb::CursorSource {
 public:
  Reading next;
  std::vector<std::string> log;
  std::vector<std::string> sent;

  void sleep_tick() override { log.push_back("sleep"); }
  void place_window() override { log.push_back("place"); }
  bool cursor_position(double& x, double& y) override {
    log.push_back("cursor");
    if (!next.cursor) return false;
    x = next.cursor->first;
    y = next.cursor->second;
    return true;
  }
  bool outer_position(std::int32_t& x, std::int32_t& y) override {
    log.push_back("window");
    if (!next.window) return false;
    x = next.window->first;
    y = next.window->second;
    return true;
  }
  std::optional<double> scale_factor() override {
    log.push_back("scale");
    return next.scale;
  }
  void emit_cursor(std::string payload) override {
    log.push_back("emit");
    sent.push_back(std::move(payload));
  }
};

struct TickCase {
  const char* name;
  std::vector<Reading> readings;  // one per tick
  std::vector<std::string> sent;  // payloads, in order
};

TEST(CursorTracker, WhatIsSent) {
  using P = std::pair<double, double>;
  const double nan = std::nan("");
  std::vector<Reading> drift;
  for (int i = 0; i <= 6; ++i) drift.push_back(Reading{P{10.0 + 0.1 * i, 0.0}});

  const TickCase cases[] = {
      {"first position always sent, then nothing at rest",
       {{P{5, 5}}, {P{5, 5}}, {P{5.4, 4.6}}},
       {"[5.0,5.0]"}},
      {"0.5 on one axis is enough",
       {{P{5, 5}}, {P{5, 5.5}}, {P{4.5, 5.5}}},
       {"[5.0,5.0]", "[5.0,5.5]", "[4.5,5.5]"}},
      // Measured against the last position sent, not the previous reading.
      {"slow drift goes out once it adds up", drift, {"[10.0,0.0]", "[10.5,0.0]"}},
      {"failed cursor read keeps the last sent",
       {{P{1, 1}}, {std::nullopt}, {P{1.2, 1}}, {P{1.5, 1}}},
       {"[1.0,1.0]", "[1.5,1.0]"}},
      {"failed window read keeps the last sent",
       {{P{1, 1}}, {P{9, 9}, std::nullopt}, {P{1.4, 1}}},
       {"[1.0,1.0]"}},
      {"scale, window origin and pointer",
       {{P{710, 30}, std::pair{560, 0}, 1.5}},
       {"[100.0,20.0]"}},
      {"unreadable scale counts as 1.0",
       {{P{710, 30}, std::pair{560, 0}, 1.5}, {P{710, 30}, std::pair{560, 0}, std::nullopt}},
       {"[100.0,20.0]", "[150.0,30.0]"}},
      {"far away and negative", {{P{-100, 900}, std::pair{560, 0}, 1.0}}, {"[-660.0,900.0]"}},
      {"NaN coordinate is sent, and so is the next reading",
       {{P{nan, 3}}, {P{nan, 3}}, {P{1, 3}}, {P{1, 3}}},
       {"[null,3.0]", "[null,3.0]", "[1.0,3.0]"}},
      {"zero scale gives non-finite numbers", {{P{10, 0}, std::pair{0, 0}, 0.0}}, {"[null,null]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vb::CursorTracker tracker;
    FakeSource source;
    for (const auto& reading : c.readings) {
      source.next = reading;
      tracker.tick(source);
    }
    EXPECT_EQ(source.sent, c.sent);
  }
}

TEST(CursorTracker, EarlyExitsSkipTheLaterReads) {
  struct Case {
    const char* name;
    Reading reading;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"cursor fails", {std::nullopt}, {"sleep", "cursor"}},
      {"window fails", {std::pair{1.0, 1.0}, std::nullopt}, {"sleep", "cursor", "window"}},
      {"all read", {std::pair{1.0, 1.0}}, {"sleep", "cursor", "window", "scale", "emit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vb::CursorTracker tracker;
    FakeSource source;
    source.next = c.reading;
    tracker.tick(source);
    EXPECT_EQ(source.log, c.log);
  }
}

TEST(CursorTracker, PlacesTheWindowEvery300thTickBeforeTheReads) {
  vb::CursorTracker tracker;
  FakeSource source;
  source.next = Reading{std::pair{1.0, 1.0}};
  std::vector<std::uint32_t> placed_on;
  for (std::uint32_t tick = 1; tick <= 900; ++tick) {
    source.log.clear();
    tracker.tick(source);
    ASSERT_EQ(tracker.tick_count(), tick);
    if (source.log.size() > 1 && source.log[1] == "place") {
      placed_on.push_back(tick);
      EXPECT_EQ(source.log[0], "sleep");
      EXPECT_EQ(source.log[2], "cursor");
    }
  }
  EXPECT_EQ(placed_on, (std::vector<std::uint32_t>{300, 600, 900}));
}

TEST(CursorTracker, PlacementDoesNotDependOnTheReads) {
  vb::CursorTracker tracker;
  FakeSource source;  // every cursor read fails
  int placements = 0;
  for (int tick = 0; tick < 600; ++tick) {
    source.log.clear();
    tracker.tick(source);
    for (const auto& call : source.log) placements += call == "place";
  }
  EXPECT_EQ(placements, 2);
  EXPECT_TRUE(source.sent.empty());
}

TEST(CursorPayload, Forms) {
  EXPECT_EQ(vb::cursor_payload(12, 0), "[12.0,0.0]");
  EXPECT_EQ(vb::cursor_payload(-3, 0.5), "[-3.0,0.5]");
  EXPECT_EQ(vb::cursor_payload(100.33333333333333, -0.0), "[100.33333333333333,-0.0]");
  EXPECT_EQ(vb::cursor_payload(std::nan(""), INFINITY), "[null,null]");
}

}  // namespace
