// The workers of the host's async runtime: a pool with a bound, whose tasks beyond the bound
// wait in a queue, and the lanes that keep the work which may wait on the network apart
// from the work which never does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vb {

// Which workers take a task. Update checks and installations may wait on a network request
// for a long time; a media press waits on a player that may not answer (up to its time-out);
// opening a window never waits on either, and must not wait behind them.
enum class TaskLane { kNetwork, kLocal, kMedia };

class WorkerPool {
 public:
  // Starts `body` on a new thread; the failure's text when no thread could be started (a
  // starter that throws instead fails the task the same way).
  using ThreadStarter = std::function<std::optional<std::string>(std::function<void()> body)>;

  struct Limits {
    int max_workers;                 // at most this many tasks run at once
    int kept_workers;                // workers that stay when idle
    std::chrono::milliseconds idle;  // after which a worker beyond those ends
  };

  WorkerPool(Limits limits, ThreadStarter start_thread);
  // Lets the queued tasks run, then waits until every worker has ended.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`, and starts a worker for it when no worker is idle and the bound allows.
  // When that worker cannot be started the task is dropped, never run, and the failure's
  // text is returned.
  std::optional<std::string> push(std::function<void()> task);

 private:
  void work();

  const Limits limits_;
  const ThreadStarter start_thread_;
  std::mutex mu_;
  std::condition_variable cv_;     // a task was queued, or the pool ends
  std::condition_variable ended_;  // a worker ended
  std::deque<std::function<void()>> tasks_;
  int workers_ = 0;
  int idle_ = 0;  // workers waiting for a task
  bool ending_ = false;
};

}  // namespace vb
