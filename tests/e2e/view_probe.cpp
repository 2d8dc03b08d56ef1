// Watches the beacon on a 1920 x 1080 screen (the window covers x 640..1280, y 0..240): every
// 2 ms it reads one row and the centre column of the window and measures the dark shape on
// them (first to last dark pixel), so it misses no view however loaded the machine, and
// costs the X server little. Tools of the end-to-end tests and the benchmarks.
//
//   vb_view_probe WIDTH HEIGHT ROW
//       prints a line "STATE MS W H" whenever what the beacon shows changes: STATE is "rest"
//       (the resting pill, 190 x 38), "view" (a shape of WIDTH x HEIGHT within 5 px, measured
//       on row ROW) or "other"; MS is the moment it was first seen, on the monotonic clock
//       in ms (the clock of process.hrtime in Node); W and H the shape's width on row ROW and
//       height on the centre column then. A state counts once it has held for 50 ms, so a
//       frame caught half drawn is not a change. Ends when stdin closes.
//
// Exit status 0 when stdin closed, 2 on a usage or X error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../tools/screen_pixels.h"

namespace {

constexpr int kWinX = 640, kWinY = 0, kWinW = 640, kWinH = 240, kCentreX = 960;
constexpr int kPillW = 190, kPillH = 38, kPillRow = 29;

// The bark of the beacon, as the end-to-end tests tell it.
bool dark(const XImage* img, int x, int y) {
  const unsigned long p = XGetPixel(const_cast<XImage*>(img), x, y);
  return channel(p, img->red_mask) < 70 && channel(p, img->green_mask) < 70 &&
         channel(p, img->blue_mask) < 70;
}

// First to last dark pixel on a horizontal (w x 1) or vertical (1 x h) line; -1 on an X error.
int extent(Display* dpy, int x, int y, int w, int h) {
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, w, h, AllPlanes, ZPixmap);
  if (img == nullptr) return -1;
  int first = -1, last = -1;
  for (int i = 0; i < (w > 1 ? w : h); ++i) {
    if (dark(img, w > 1 ? i : 0, w > 1 ? 0 : i)) {
      if (first < 0) first = i;
      last = i;
    }
  }
  XDestroyImage(img);
  return first < 0 ? 0 : last - first + 1;
}

bool near(int a, int b) {
  return std::abs(a - b) <= 5;
}

// The dark shape's width on a row and its height on the centre column.
struct Extents {
  int width, height;
  bool shows(int w, int h) const { return near(width, w) && near(height, h); }
};

int row_width(Display* dpy, int row) {
  return extent(dpy, kWinX, row, kWinW, 1);
}

enum class State { none, rest, view, other };

const char* name(State s) {
  switch (s) {
    case State::rest:
      return "rest";
    case State::view:
      return "view";
    default:
      return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: vb_view_probe WIDTH HEIGHT ROW\n", stderr);
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), row = std::atoi(argv[3]);
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr || width <= 0 || height <= 0 || row <= 0 || row >= kWinH) {
    std::fputs("vb_view_probe: bad arguments or no display\n", stderr);
    return 2;
  }
  fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
  const timespec pause{0, 2'000'000};
  State shown = State::none, seen = State::none;
  double seen_at = 0;
  Extents seen_as{0, 0};
  for (;;) {
    char buf[256];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n == 0) return 0;
    const double t = now_ms();
    // One read of the centre column serves both shapes.
    const int tall = extent(dpy, kCentreX, kWinY, 1, kWinH);
    const Extents view{row_width(dpy, row), tall};
    const Extents pill = row == kPillRow ? view : Extents{row_width(dpy, kPillRow), tall};
    const State now = view.shows(width, height)    ? State::view
                      : pill.shows(kPillW, kPillH) ? State::rest
                                                   : State::other;
    if (now != seen) {
      seen = now;
      seen_at = t;
      seen_as = view;
    }
    if (seen != shown && t - seen_at >= 50) {
      shown = seen;
      std::printf("%s %.1f %d %d\n", name(shown), seen_at, seen_as.width, seen_as.height);
      std::fflush(stdout);
    }
    nanosleep(&pause, nullptr);
  }
}
