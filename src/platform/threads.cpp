#include "platform/threads.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  return (lane == TaskLane::kLocal ? local : network)->push(std::move(task));
}

}  // namespace vb::platform
