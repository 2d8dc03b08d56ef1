#include "core/cursor_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// The clock moves only by waits: a whole period, or `wake_after` when motion is reported
// sooner and the wait asked to end on motion.
class FakeSource : public vb::CursorSource {
 public:
  Reading next;
  std::optional<std::chrono::milliseconds> wake_after;
  Clock::time_point clock{};
  std::vector<std::string> log;
  std::vector<std::string> sent;
  std::vector<std::string> waits;  // "16", "250~" (ends on motion)

  Clock::time_point now() override { return clock; }
  void wait(std::chrono::milliseconds period, bool until_motion) override {
    log.push_back("wait");
    waits.push_back(std::to_string(period.count()) + (until_motion ? "~" : ""));
    clock += until_motion && wake_after && *wake_after < period ? *wake_after : period;
  }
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
      {"cursor fails", {std::nullopt}, {"wait", "cursor"}},
      {"window fails", {std::pair{1.0, 1.0}, std::nullopt}, {"wait", "cursor", "window"}},
      {"all read", {std::pair{1.0, 1.0}}, {"wait", "cursor", "window", "scale", "emit"}},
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

// The placement follows the clock, whatever the pace of the ticks: 4.8 s after the start
// and after each placement, before the reads of that tick.
TEST(CursorTracker, PlacesTheWindowEvery4800MsByTheClockBeforeTheReads) {
  using namespace std::chrono_literals;
  vb::CursorTracker tracker;
  FakeSource source;
  const auto start = source.clock;
  std::vector<long long> placed_at;  // ms since the start
  for (int tick = 1; tick <= 800; ++tick) {
    // The pointer moves during the first 10 s (16 ms ticks), then rests (250 ms ticks).
    const bool moving = source.clock - start < 10s;
    source.next = Reading{std::pair{moving ? tick * 1.0 : 0.0, 0.0}};
    source.log.clear();
    tracker.tick(source);
    ASSERT_EQ(tracker.tick_count(), std::uint32_t(tick));
    if (source.log.size() > 1 && source.log[1] == "place") {
      placed_at.push_back((source.clock - start) / 1ms);
      EXPECT_EQ(source.log[0], "wait");
      EXPECT_EQ(source.log[2], "cursor");
    }
  }
  // The first tick waits 250 ms (nothing has moved yet), then 16 ms ticks: the first tick
  // at or past 4.8 s places, the next one 300 ticks later; at rest the first tick past
  // 4.8 s after the last placement.
  ASSERT_GE(placed_at.size(), 6u);
  EXPECT_EQ(placed_at[0], 250 + 285 * 16);
  EXPECT_EQ(placed_at[1] - placed_at[0], 4800);
  for (std::size_t i = 1; i < placed_at.size(); ++i) {
    const long long gap = placed_at[i] - placed_at[i - 1];
    EXPECT_GE(gap, 4800) << "placement " << i;
    EXPECT_LT(gap, 4800 + 250) << "placement " << i;
  }
}

TEST(CursorTracker, PlacementDoesNotDependOnTheReads) {
  using namespace std::chrono_literals;
  vb::CursorTracker tracker;
  FakeSource source;  // every cursor read fails: at rest, 250 ms ticks
  int placements = 0;
  for (int tick = 0; tick < 600; ++tick) {
    source.log.clear();
    tracker.tick(source);
    for (const auto& call : source.log) placements += call == "place";
  }
  // 150 s of ticks: a placement on every 20th tick (5 s), the first one past 4.8 s.
  EXPECT_EQ(placements, 30);
  EXPECT_TRUE(source.sent.empty());
  for (const auto& w : source.waits) ASSERT_EQ(w, "250~");
}

// The pace: 16 ms ticks while the reading changed within the last second, else 250 ms
// ticks that end early on reported motion.
TEST(CursorTracker, ReadsFastOnlyWhileThePointerMoves) {
  using P = std::pair<double, double>;
  struct Case {
    const char* name;
    std::vector<Reading> readings;  // one per tick; the last one repeats
    int ticks;
    std::vector<std::string> waits;  // run-length: "16 x62" means 62 waits of 16 ms
  };
  auto rle = [](const std::vector<std::string>& waits) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < waits.size();) {
      std::size_t j = i;
      while (j < waits.size() && waits[j] == waits[i]) ++j;
      out.push_back(waits[i] + " x" + std::to_string(j - i));
      i = j;
    }
    return out;
  };
  std::vector<Reading> drift;  // 0.1 px a tick for 100 ticks: too little to send each time
  for (int i = 0; i < 100; ++i) drift.push_back(Reading{P{10.0 + 0.1 * i, 0.0}});
  const Case cases[] = {
      // The first reading is a change: a second of fast ticks (1000 / 16 -> 63), then rest.
      {"a pointer at rest", {{P{5, 5}}}, 70, {"250~ x1", "16 x63", "250~ x6"}},
      // Below the threshold but moving: still fast, and the drift goes out as it adds up.
      {"a slow drift", drift, 170, {"250~ x1", "16 x162", "250~ x7"}},
      {"reads that fail are not motion", {{std::nullopt}}, 5, {"250~ x5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vb::CursorTracker tracker;
    FakeSource source;
    for (int i = 0; i < c.ticks; ++i) {
      source.next = c.readings[std::min<std::size_t>(i, c.readings.size() - 1)];
      tracker.tick(source);
    }
    EXPECT_EQ(rle(source.waits), c.waits);
  }
}

// At rest, motion reported by the host ends the slow wait: the new position goes out at
// once and the fast pace resumes.
TEST(CursorTracker, ReportedMotionEndsTheSlowWait) {
  using namespace std::chrono_literals;
  vb::CursorTracker tracker;
  FakeSource source;
  source.next = Reading{std::pair{5.0, 5.0}};
  for (int i = 0; i < 80; ++i) tracker.tick(source);
  ASSERT_EQ(source.waits.back(), "250~");
  const auto before = source.clock;
  source.wake_after = 3ms;
  source.next = Reading{std::pair{9.0, 5.0}};
  tracker.tick(source);
  EXPECT_EQ(source.clock - before, 3ms);
  EXPECT_EQ(source.sent.back(), "[9.0,5.0]");
  tracker.tick(source);
  EXPECT_EQ(source.waits.back(), "16");
}

TEST(CursorPayload, Forms) {
  EXPECT_EQ(vb::cursor_payload(12, 0), "[12.0,0.0]");
  EXPECT_EQ(vb::cursor_payload(-3, 0.5), "[-3.0,0.5]");
  EXPECT_EQ(vb::cursor_payload(100.33333333333333, -0.0), "[100.33333333333333,-0.0]");
  EXPECT_EQ(vb::cursor_payload(std::nan(""), INFINITY), "[null,null]");
}

}  // namespace
