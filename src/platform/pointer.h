// Reads the pointer and a window's position over an X connection of the calling thread's
// own, so a thread that polls them never wakes the main loop.
#pragma once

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

 private:
  void* display_;
};

}  // namespace vb::platform
