// The cursor tracker's thread: pointer and window position come from an X connection of
// its own, which also wakes it when the pointer moves; only a moved pointer costs a message
// to the main loop.
#include "app/app.h"
#include "core/app_config.h"
#include "core/cursor_tracker.h"
#include "platform/pointer.h"

namespace vb::app {
namespace {

class TrackerSource : public CursorSource {
 public:
  explicit TrackerSource(platform::Host& host) : host_(host) {}

  Clock::time_point now() override { return Clock::now(); }
  void wait(std::chrono::milliseconds period, bool until_motion) override {
    reader_.wait(period, until_motion);
  }
  void place_window() override { place_beacon_window(host_); }
  bool cursor_position(double& x, double& y) override {
    have_origin_ = reader_.read(host_.x11_window(kBeaconLabel), x, y, origin_x_, origin_y_);
    return have_origin_;
  }
  bool outer_position(std::int32_t& x, std::int32_t& y) override {
    if (!have_origin_) return false;
    x = origin_x_;
    y = origin_y_;
    return true;
  }
  std::optional<double> scale_factor() override {
    const double s = host_.scale_factor(kBeaconLabel);
    if (s > 0) return s;
    return std::nullopt;
  }
  void emit_cursor(std::string payload) override {
    host_.emit_to(kBeaconLabel, "cursor", std::move(payload));
  }

 private:
  platform::Host& host_;
  platform::PointerReader reader_;
  // The window's place comes with the pointer's, in the same answer.
  bool have_origin_ = false;
  std::int32_t origin_x_ = 0;
  std::int32_t origin_y_ = 0;
};

}  // namespace

void track_cursor(platform::Host& host) {
  TrackerSource source(host);
  CursorTracker tracker;
  for (;;) tracker.tick(source);
}

}  // namespace vb::app
