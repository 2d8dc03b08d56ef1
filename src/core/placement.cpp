#include "core/placement.h"

#include <cmath>
#include <limits>

#include "core/app_config.h"

namespace vb {

namespace {

using Limits = std::numeric_limits<std::int32_t>;

// Truncation toward zero that saturates at the ends of the range; NaN is 0.
std::int32_t truncate_to_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(Limits::max())) return Limits::max();
  if (value <= static_cast<double>(Limits::min())) return Limits::min();
  return static_cast<std::int32_t>(value);
}

// Saturating rather than wrapping, so that an absurd monitor record cannot
// send the window to the opposite end of the desktop.
std::int32_t add_saturating(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  if (sum > Limits::max()) return Limits::max();
  if (sum < Limits::min()) return Limits::min();
  return static_cast<std::int32_t>(sum);
}

}  // namespace

Position beacon_position(const MonitorInfo& monitor) {
  const double offset = (static_cast<double>(monitor.width) - BEACON_WIDTH * monitor.scale) * 0.5;
  return Position{add_saturating(monitor.x, truncate_to_int32(offset)), monitor.y};
}

}  // namespace vb
