#include "platform/threads.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "core/os_error.h"

namespace vb::platform {

std::optional<std::string> try_spawn_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return std::nullopt;
  } catch (const std::system_error& e) {
    return os_error_text(e.code());
  } catch (const std::bad_alloc&) {
    // The thread's state is allocated before the system is asked for a thread.
    return os_error_text(ENOMEM);
  } catch (const std::exception& e) {
    return e.what();
  }
}

void spawn_detached(std::function<void()> body) {
  if (auto error = try_spawn_detached(std::move(body))) {
    std::fprintf(stderr, "cannot start a thread: %s\n", error->c_str());
    std::abort();
  }
}

std::optional<std::string> run_task(TaskLane lane, std::function<void()> task) {
  using namespace std::chrono_literals;
  // A network task ends when its requests do, and a request that receives nothing for a
  // minute ends. Sixteen such tasks at once are more than a user starts; beyond that they
  // queue rather than take threads without end. Opening a window needs no network and has workers
  // of its own, so it never waits behind them. Both pools live as long as the process.
  static WorkerPool* network = new WorkerPool({16, 2, 60s}, try_spawn_detached);
  static WorkerPool* local = new WorkerPool({4, 1, 60s}, try_spawn_detached);
  // A press waits at most its time-out on a player; two at once keep a stuck player from
  // holding every press, and presses come seldom, so no worker stays for them.
  static WorkerPool* media = new WorkerPool({2, 0, 60s}, try_spawn_detached);
  switch (lane) {
    case TaskLane::kLocal:
      return local->push(std::move(task));
    case TaskLane::kMedia:
      return media->push(std::move(task));
    case TaskLane::kNetwork:
      break;
  }
  return network->push(std::move(task));
}

}  // namespace vb::platform
