/*
 * Checks beacon_position, which gives the beacon's top-left for a monitor from its left, top,
 * width and scale: y is the monitor's top and x is centred. The offset is truncated toward zero, a
 * NaN offset puts x on the monitor's left, and offsets or sums outside int32 clamp to its limits.
 */
#include "core/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Limits = std::numeric_limits<std::int32_t>;

struct PlacementCase {
  const char* name;
  vb::MonitorInfo monitor;
  vb::Position expected;
};

TEST(BeaconPosition, TopCentreOfTheMonitor) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The expected x fits left plus (width − 640 × scale) / 2: 1920 at 1.25 gives 560, and 799 at
  // 1.5 gives −80.5, truncated to −80.
  const PlacementCase cases[] = {
      {"1920 at 1.25", {0, 0, 1920, 1.25}, {560, 0}},
      {"left of the primary", {-2560, 0, 2560, 1.0}, {-1600, 0}},
      {"offset 362.5 truncated", {0, 0, 1365, 1.0}, {362, 0}},
      {"wider than the monitor: -80", {0, 0, 800, 1.5}, {-80, 0}},
      {"-80.5 truncated toward zero", {0, 0, 799, 1.5}, {-80, 0}},
      {"y is the monitor's top", {1920, -300, 1920, 1.0}, {2560, -300}},
      {"NaN scale: left edge on the monitor's", {100, 5, 1920, std::nan("")}, {100, 5}},
      {"offset saturates high", {0, 0, 1000, -kInf}, {Limits::max(), 0}},
      {"offset saturates low", {0, 0, 1000, kInf}, {Limits::min(), 0}},
      {"offset just above the range", {0, 0, 1000, -1e7}, {Limits::max(), 0}},
      {"sum saturates high", {Limits::max() - 10, 0, 1920, 1.0}, {Limits::max(), 0}},
      {"sum saturates low", {Limits::min() + 10, 0, 0, 1.0}, {Limits::min(), 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const vb::Position p = vb::beacon_position(c.monitor);
    EXPECT_EQ(p.x, c.expected.x);
    EXPECT_EQ(p.y, c.expected.y);
  }
}

}  // namespace
