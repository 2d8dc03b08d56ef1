#include "core/cursor_tracker.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json_text.h"

namespace vb {

std::string cursor_payload(double x, double y) {
  return json_compact(nlohmann::json::array({x, y}));
}

void CursorTracker::tick(CursorSource& source) {
  ++count_;
  const auto before = source.now();
  if (!started_) {
    started_ = true;
    placed_at_ = before;
  }
  const bool busy = moved_at_ && before - *moved_at_ < CURSOR_BUSY_FOR;
  source.wait(busy ? CURSOR_TICK_PERIOD : CURSOR_REST_PERIOD, !busy);
  const auto now = source.now();
  if (now - placed_at_ >= CURSOR_PLACE_PERIOD) {
    placed_at_ = now;
    source.place_window();
  }

  double cx = 0, cy = 0;
  if (!source.cursor_position(cx, cy)) return;
  std::int32_t wx = 0, wy = 0;
  if (!source.outer_position(wx, wy)) return;
  const double scale = source.scale_factor().value_or(1.0);

  const double x = (cx - wx) / scale;
  const double y = (cy - wy) / scale;
  // Any change of the reading keeps the fast pace, also one too small to send.
  if (!(x == read_x_ && y == read_y_)) moved_at_ = now;
  read_x_ = x;
  read_y_ = y;
  // Measured against the last position sent, not the last reading, so a slow
  // drift still goes out once it adds up. A NaN on either side compares as
  // "moved".
  if (std::fabs(x - last_x_) < CURSOR_MIN_MOVE && std::fabs(y - last_y_) < CURSOR_MIN_MOVE) return;

  source.emit_cursor(cursor_payload(x, y));
  last_x_ = x;
  last_y_ = y;
}

}  // namespace vb
