#include "platform/pointer.h"

#include <X11/Xlib.h>

namespace vb::platform {

PointerReader::PointerReader() : display_(XOpenDisplay(nullptr)) {}

PointerReader::~PointerReader() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool PointerReader::read(unsigned long xid, double& pointer_x, double& pointer_y,
                         std::int32_t& window_x, std::int32_t& window_y) {
  auto* dpy = static_cast<Display*>(display_);
  if (!dpy || !xid) return false;
  Window root, child;
  int rx, ry, wx, wy;
  unsigned int mask;
  // Asked of the window itself, the answer carries the pointer both on the desktop and
  // relative to the window, which gives the window's place too.
  if (!XQueryPointer(dpy, xid, &root, &child, &rx, &ry, &wx, &wy, &mask)) {
    return false;  // the pointer is on another screen
  }
  pointer_x = rx;
  pointer_y = ry;
  window_x = rx - wx;
  window_y = ry - wy;
  return true;
}

}  // namespace vb::platform
