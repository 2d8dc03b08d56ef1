// Reads the pointer and a window's position over an X connection of the calling thread's
// own, so a thread that polls them never wakes the main loop. The same connection hears
// of the pointer's raw motion (XInput 2), so the thread can sleep while the pointer rests.
#pragma once

#include <chrono>
#include <cstdint>

namespace vb::platform {

class PointerReader {
 public:
  PointerReader();
  ~PointerReader();
  PointerReader(const PointerReader&) = delete;
  PointerReader& operator=(const PointerReader&) = delete;

  // The pointer on the desktop and the window's top-left corner, both in physical px, from
  // one round trip to the X server.
  bool read(unsigned long xid, double& pointer_x, double& pointer_y, std::int32_t& window_x,
            std::int32_t& window_y);

  // Waits `period`; with `until_motion`, returns as soon as the pointer moves. Motion
  // reported meanwhile is taken off the connection either way. Raw motion is not reported
  // for synthetic (XTest) motion or warps, and not at all without XInput 2: then this is a
  // plain sleep.
  void wait(std::chrono::milliseconds period, bool until_motion);

 private:
  // Takes every queued event off the connection; true when there was one.
  bool drain();

  void* display_;
  bool motion_ = false;  // raw motion is selected
};

}  // namespace vb::platform
