/*
 * Runs the caller's check at the declared pace, sleeping through the caller's own sleep function.
 */
#include "core/update_schedule.h"

namespace vb {

void pace_update_checks(const std::function<void(std::chrono::seconds)>& sleep,
                         const std::function<void()>& check) {
  sleep(UPDATE_FIRST_WAIT);
  for (;;) {
    check();
    sleep(UPDATE_CHECK_PERIOD);
  }
}

}  // namespace vb
