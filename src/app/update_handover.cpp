/*
 * Runs the two fixed sequences an update needs over UpdateHandover; bringing the program back
 * undoes the take-down in the opposite order.
 */
#include "app/update_handover.h"

namespace vb::app {

void take_down_for_update(UpdateHandover& program) {
  program.remove_tray();
  program.hide_windows();
  program.release_single_instance();
}

void bring_back_after_failed_start(UpdateHandover& program) {
  program.reclaim_single_instance();
  program.build_tray();
  program.show_beacon();
}

}  // namespace vb::app
