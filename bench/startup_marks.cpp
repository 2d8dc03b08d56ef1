// Marks of the start-up, for the breakdown that bench/startup.mjs prints: loaded with
// LD_PRELOAD into the program started by `clock_probe run`, it writes "mark NAME MS" to the
// standard error stream, MS counted from the probe's start of the program
// (CLOCK_PROBE_START_MS, CLOCK_MONOTONIC in ms).
//
//   libraries    its constructor: every library is loaded and relocated, main is next
//   gtk          webkit_web_context_new_with_website_data_manager called: GTK is up (the
//                application's start-up signal, after gtk_init and the session bus name)
//   context      that call returned
//   load_uri     the first webkit_web_view_load_uri: the beacon's view exists
//   load_start   the first webkit_uri_scheme_request_get_path: the web process asks for the
//                first page
//
// Only the program itself is marked (the probe sets CLOCK_PROBE_START_MS for it alone), and
// its constructor takes LD_PRELOAD out of the environment, so the web processes it starts do
// not load this.
//
// Built by CMake as build/vb_startup_marks.so (bench/run-all.sh builds it).
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

double base_ms = 0;

void mark(const char* name) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::fprintf(stderr, "mark %s %.1f\n", name, ts.tv_sec * 1e3 + ts.tv_nsec / 1e6 - base_ms);
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void loaded() {
  // The probe that starts the program loads this too: it only passes it on.
  const char* t0 = std::getenv("CLOCK_PROBE_START_MS");
  if (!t0) return;
  base_ms = std::atof(t0);
  unsetenv("LD_PRELOAD");
  mark("libraries");
}

}  // namespace

extern "C" void* webkit_web_context_new_with_website_data_manager(void* manager) {
  static auto next = real<void* (*)(void*)>("webkit_web_context_new_with_website_data_manager");
  mark("gtk");
  void* context = next(manager);
  mark("context");
  return context;
}

extern "C" void webkit_web_view_load_uri(void* view, const char* uri) {
  static auto next = real<void (*)(void*, const char*)>("webkit_web_view_load_uri");
  static bool marked = false;
  if (!marked) {
    marked = true;
    mark("load_uri");
  }
  next(view, uri);
}

extern "C" const char* webkit_uri_scheme_request_get_path(void* request) {
  static auto next = real<const char* (*)(void*)>("webkit_uri_scheme_request_get_path");
  static bool marked = false;
  if (!marked) {
    marked = true;
    mark("load_start");
  }
  return next(request);
}
