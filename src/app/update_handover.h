// What an installation does to the running program around the start of the new version.
#pragma once

namespace vb::app {

// The parts of the running program that an installation takes down and brings back.
class UpdateHandover {
 public:
  virtual ~UpdateHandover() = default;
  virtual void remove_tray() = 0;
  virtual void build_tray() = 0;
  virtual void hide_windows() = 0;
  virtual void show_beacon() = 0;
  virtual void release_single_instance() = 0;
  virtual void reclaim_single_instance() = 0;
};

// Just before the new version starts in this process: the tray leaves the bus, the windows
// are hidden and the single-instance name is let go, so the new version finds no running
// instance to hand itself over to.
void take_down_for_update(UpdateHandover& program);

// The new version could not be started: this one goes on. The name comes back first (a
// launch in between would start a second instance), then the tray, and the beacon shows why.
void bring_back_after_failed_start(UpdateHandover& program);

}  // namespace vb::app
