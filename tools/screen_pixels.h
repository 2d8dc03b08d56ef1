// What the screen probes of the tests and the benchmarks share: the monotonic clock in ms
// (the clock of process.hrtime in Node) and one colour channel of a pixel that XGetImage read.
#pragma once

#include <time.h>

inline double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The channel of `pixel` that `mask` selects, scaled to 0-255.
inline int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return static_cast<int>(((pixel >> shift) & mask) * 255 / mask);
}
