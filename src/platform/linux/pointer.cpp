#include "platform/pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <thread>

namespace vb::platform {

PointerReader::PointerReader() : display_(XOpenDisplay(nullptr)) {
  auto* dpy = static_cast<Display*>(display_);
  if (!dpy) return;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return;
  int major = 2, minor = 0;
  if (XIQueryVersion(dpy, &major, &minor) != Success) return;
  // Raw motion of every pointer, delivered to the root window whatever window the pointer
  // is over and whoever grabbed it.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
  motion_ = XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1) == Success;
  XFlush(dpy);
}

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

bool PointerReader::drain() {
  auto* dpy = static_cast<Display*>(display_);
  bool any = false;
  // XPending also reads what has arrived on the socket, without blocking.
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (XGetEventData(dpy, &ev.xcookie)) XFreeEventData(dpy, &ev.xcookie);
    any = true;
  }
  return any;
}

void PointerReader::wait(std::chrono::milliseconds period, bool until_motion) {
  auto* dpy = static_cast<Display*>(display_);
  if (!dpy || !motion_ || !until_motion) {
    std::this_thread::sleep_for(period);
    if (dpy && motion_) drain();
    return;
  }
  // Motion that came in since the last read counts too: the pointer may have moved after it.
  if (drain()) return;
  pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
  if (poll(&fd, 1, int(period.count())) > 0) drain();
}

}  // namespace vb::platform
