// Start-up: the services and handlers are wired, the configuration is built on a thread of
// its own with an 8 MiB stack, and the host runs the main loop until an exit is asked for.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "core/update_feed.h"
#include "platform/paths.h"

namespace {

vb::app::AppConfiguration build_on_big_stack() {
  struct Job {
    vb::app::AppConfiguration context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The configuration is built with 8 MiB of stack whatever the stack limit: glibc gives
  // other threads the limit's size (`ulimit -s`; 8 MiB by default, so no more than they get
  // then), or 2 MiB when it is unlimited. The thread is joined at once.
  pthread_attr_setstacksize(&attr, 0x800000);
  pthread_t thread;
  auto body = +[](void* p) -> void* {
    static_cast<Job*>(p)->context = vb::app::build_app_context();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &job) != 0) {
    std::fputs("failed to spawn a thread with an 8 MiB stack for the configuration\n", stderr);
    std::abort();
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.context;
}

}  // namespace

int main() {
  // Before anything else: an update replaces the file, and the path must stay the one the
  // user installed the program at.
  vb::platform::executable_path();
  // The updater refuses a feed it would read in the clear; the program does not start.
  if (!vb::endpoint_is_secure(vb::app::update_endpoint())) {
    std::fprintf(stderr, "Varrow Beacon не запустился: %s\n", vb::kInsecureEndpointText);
    std::_Exit(1);
  }
  static vb::app::App app;
  vb::platform::HostHandlers handlers;
  handlers.second_instance = [] { vb::app::on_second_instance(app); };
  handlers.setup = [] { vb::app::setup_app(app); };
  handlers.refuse_close = vb::app::on_beacon_window_event;
  handlers.command = [](vb::platform::PageCommand& c) { return vb::app::handle_command(app, c); };
  app.host = std::make_unique<vb::platform::Host>(vb::app::host_settings(), std::move(handlers));

  const vb::app::AppConfiguration context = build_on_big_stack();
  const auto [code, build_error] = app.host->run(context.beacon);
  if (!build_error.empty()) {
    std::fprintf(stderr, "Varrow Beacon не запустился: %s\n", build_error.c_str());
    _exit(1);
  }
  // The tray leaves the bus; the detached threads simply end with the process.
  app.tray.reset();
  std::fflush(nullptr);
  _exit(code);
}
