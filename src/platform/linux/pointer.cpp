#include "platform/pointer.h"

#include <X11/Xlib.h>

namespace vb::platform {

PointerReader::PointerReader() : display_(XOpenDisplay(nullptr)) {}

PointerReader::~PointerReader() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool PointerReader::cursor_position(double& x, double& y) {
  auto* dpy = static_cast<Display*>(display_);
  if (!dpy) return false;
  Window root_ret, child;
  int rx, ry, wx, wy;
  unsigned int mask;
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) {
    return false;  // the pointer is on another screen
  }
  x = rx;
  y = ry;
  return true;
}

bool PointerReader::window_origin(unsigned long xid, std::int32_t& x, std::int32_t& y) {
  auto* dpy = static_cast<Display*>(display_);
  if (!dpy || !xid) return false;
  Window child;
  int rx, ry;
  if (!XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child)) {
    return false;
  }
  x = rx;
  y = ry;
  return true;
}

}  // namespace vb::platform
