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

  bool cursor_position(double& x, double& y);  // physical px on the desktop
  bool window_origin(unsigned long xid, std::int32_t& x, std::int32_t& y);

 private:
  void* display_;
};

}  // namespace vb::platform
