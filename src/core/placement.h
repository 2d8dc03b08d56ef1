// Where the beacon window goes on its monitor: top edge, centred for the
// configured width.
#pragma once

#include <cstdint>

namespace vb {

// The members of the host's monitor record that the placement uses; position
// and width in physical px, scale in physical px per logical px.
struct MonitorInfo {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  double scale = 1.0;
};

// A window's outer top-left corner in physical px.
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const Position&) const = default;
};

// Centres BEACON_WIDTH logical px on the whole monitor (not its work area) at
// the monitor's top. The offset is truncated toward zero, never rounded.
Position beacon_position(const MonitorInfo& monitor);

}  // namespace vb
