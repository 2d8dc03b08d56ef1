// The tick logic of the cursor tracker: every tick it reads the pointer and
// the beacon window, and sends the pointer's position in the window's logical
// px when it has moved enough since the last position sent. The thread that
// runs it supplies the reads, the waits and the clock through CursorSource.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace vb {

// A moving pointer is read every CURSOR_TICK_PERIOD; once it has rested for
// CURSOR_BUSY_FOR, every CURSOR_REST_PERIOD, or sooner when the host reports
// motion. Not every motion reaches the host's report (synthetic motion and
// warps do not), hence the slow poll behind it.
inline constexpr std::chrono::milliseconds CURSOR_TICK_PERIOD{16};
inline constexpr std::chrono::milliseconds CURSOR_REST_PERIOD{250};
inline constexpr std::chrono::milliseconds CURSOR_BUSY_FOR{1000};
// The window is put back in place this long after the last time, by the clock.
inline constexpr std::chrono::milliseconds CURSOR_PLACE_PERIOD{4800};
inline constexpr double CURSOR_MIN_MOVE = 0.5;

// What one tick needs from the host. Reads return false / nothing on failure.
struct CursorSource {
  using Clock = std::chrono::steady_clock;
  virtual ~CursorSource() = default;
  virtual Clock::time_point now() = 0;
  // Waits `period`; with `until_motion`, returns earlier when the pointer moves.
  virtual void wait(std::chrono::milliseconds period, bool until_motion) = 0;
  // Puts the beacon window back at the top centre of its monitor.
  virtual void place_window() = 0;
  // The pointer on the desktop, physical px.
  virtual bool cursor_position(double& x, double& y) = 0;
  // The beacon window's outer top-left corner, physical px.
  virtual bool outer_position(std::int32_t& x, std::int32_t& y) = 0;
  virtual std::optional<double> scale_factor() = 0;
  // Sends the `cursor` event to the beacon window; delivery failures are the
  // source's to drop.
  virtual void emit_cursor(std::string payload) = 0;
};

// The `cursor` event's payload: "[x,y]" with the program's number format.
std::string cursor_payload(double x, double y);

class CursorTracker {
 public:
  // One pass of the tracker's loop.
  void tick(CursorSource& source);

  std::uint32_t tick_count() const { return count_; }

 private:
  std::uint32_t count_ = 0;  // wraps after years of ticks; harmless
  bool started_ = false;
  CursorSource::Clock::time_point placed_at_{};
  // When the reading last changed; none yet means at rest.
  std::optional<CursorSource::Clock::time_point> moved_at_;
  double read_x_ = std::numeric_limits<double>::quiet_NaN();
  double read_y_ = std::numeric_limits<double>::quiet_NaN();
  // NaN until the first send, so that the first reading always goes out.
  double last_x_ = std::numeric_limits<double>::quiet_NaN();
  double last_y_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace vb
