// Test tool: prints the input-shape rectangles of an X window, one "x y w h" per line, and
// "count N" first. xwininfo shows only the bounding shape.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  int count = 0, ordering = 0;
  XRectangle* rects =
      XShapeGetRectangles(dpy, std::strtoul(argv[1], nullptr, 0), ShapeInput, &count, &ordering);
  std::printf("count %d\n", count);
  for (int i = 0; i < count; ++i) {
    std::printf("%d %d %d %d\n", rects[i].x, rects[i].y, rects[i].width, rects[i].height);
  }
  if (rects) XFree(rects);
  XCloseDisplay(dpy);
  return 0;
}
