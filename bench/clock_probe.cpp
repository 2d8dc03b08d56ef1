// Watches the screen for the beacon's clock: the light text of the resting pill at the top
// centre of a 1920 x 1080 screen (the beacon window covers x 640..1280, y 0..240; the pill is
// 190 x 38 at 865..1055, 10..48). Every 2 ms it reads the box around the clock inside the
// pill, where only the dark pill or the clock's sand-coloured glyphs can show, and counts
// the glyph pixels. Only that small box is read, so that the probe itself costs the X server
// and the machine little while the program starts.
//
//   clock_probe run [--timeout-ms N] -- PROGRAM [ARGS...]
//       starts PROGRAM, prints the milliseconds from its start to the first clock pixels
//       ("clock_ms N"), then ends it (SIGTERM, SIGKILL after 5 s) and waits for it.
//   clock_probe wait [--timeout-ms N]
//       prints the milliseconds until the clock shows (0 when it already does).
//
// Exit status 0 when the clock showed, 1 on a time-out, 2 on a usage or X error.
//
// Built by CMake as build/vb_clock_probe (bench/run-all.sh builds it).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tools/screen_pixels.h"

namespace {

// The box that is read, in screen px: around the clock, away from the dot, the slot and the
// glow around the pill.
constexpr int kBoxX = 905, kBoxY = 16, kBoxW = 110, kBoxH = 26;
// Fewer than this many text pixels is noise, not a drawn time.
constexpr int kMinTextPixels = 12;

// A pixel of the sand text (#E8DCC7), or of its edge blended over the bark (#2B231D): warm
// light grey. Pure white and black (the bare root window's pattern) are not.
bool is_text_pixel(int r, int g, int b) {
  return r >= 150 && g >= 135 && b >= 110 && r >= g && g >= b && r - b >= 10 && r - b <= 60 &&
         r <= 250;
}

// The number of clock text pixels on the screen now, or -1 when the screen cannot be read.
int text_pixels(Display* dpy) {
  XImage* img =
      XGetImage(dpy, DefaultRootWindow(dpy), kBoxX, kBoxY, kBoxW, kBoxH, AllPlanes, ZPixmap);
  if (img == nullptr) return -1;
  int count = 0;
  for (int y = 0; y < kBoxH; ++y) {
    for (int x = 0; x < kBoxW; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      if (is_text_pixel(channel(p, img->red_mask), channel(p, img->green_mask),
                        channel(p, img->blue_mask))) {
        ++count;
      }
    }
  }
  XDestroyImage(img);
  return count;
}

// Milliseconds from `start` until the clock shows, or -1 after `timeout_ms`.
double wait_for_clock(Display* dpy, double start, double timeout_ms) {
  const timespec pause{0, 2'000'000};
  for (;;) {
    const int n = text_pixels(dpy);
    const double t = now_ms();
    if (n >= kMinTextPixels) return t - start;
    if (t - start > timeout_ms) return -1;
    nanosleep(&pause, nullptr);
  }
}

void end_child(pid_t pid) {
  kill(pid, SIGTERM);
  const double until = now_ms() + 5000;
  int status;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (now_ms() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    usleep(10'000);
  }
}

int usage() {
  std::fputs(
      "usage: clock_probe run [--timeout-ms N] -- PROGRAM [ARGS...]\n"
      "       clock_probe wait [--timeout-ms N]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  double timeout_ms = 20000;
  int i = 2;
  if (i + 1 < argc && std::strcmp(argv[i], "--timeout-ms") == 0) {
    timeout_ms = std::atof(argv[i + 1]);
    i += 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fputs("clock_probe: cannot open the display\n", stderr);
    return 2;
  }
  fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);  // not handed to the program

  if (mode == "wait") {
    const double ms = wait_for_clock(dpy, now_ms(), timeout_ms);
    if (ms < 0) {
      std::puts("clock_ms timeout");
      return 1;
    }
    std::printf("clock_ms %.1f\n", ms);
    return 0;
  }

  if (mode != "run" || i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc) {
    return usage();
  }
  if (text_pixels(dpy) >= kMinTextPixels) {
    std::fputs("clock_probe: a clock is on the screen already\n", stderr);
    return 2;
  }
  std::fflush(stdout);
  const double start = now_ms();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    // The start, for marks the program writes itself (bench/startup_marks.cpp).
    char start_text[32];
    std::snprintf(start_text, sizeof start_text, "%.3f", start);
    setenv("CLOCK_PROBE_START_MS", start_text, 1);
    execvp(argv[i + 1], argv + i + 1);
    std::perror("clock_probe: exec");
    _exit(127);
  }
  const double ms = wait_for_clock(dpy, start, timeout_ms);
  end_child(pid);
  if (ms < 0) {
    std::puts("clock_ms timeout");
    return 1;
  }
  std::printf("clock_ms %.1f\n", ms);
  return 0;
}
