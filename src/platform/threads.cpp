#include "platform/threads.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace vb::platform {

void spawn_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "cannot start a thread: %s\n", e.what());
    std::abort();
  }
}

namespace {

// A task may wait on the network for as long as a silent host keeps it (update requests have
// no time-out), so a fixed number of workers could all be held while the commands behind
// them wait unseen. The pool therefore starts a worker whenever a task finds none idle; the
// few it keeps stay for later tasks, and those started for a rush end after a quiet minute.
class WorkerPool {
 public:
  static constexpr int kKept = 2;
  static constexpr std::chrono::seconds kSpareIdle{60};

  void push(std::function<void()> task) {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    // Every idle worker takes one waiting task; a task beyond them gets a worker of its own.
    if (tasks_.size() > static_cast<std::size_t>(idle_)) {
      ++workers_;
      spawn_detached([this] { work(); });
    } else {
      cv_.notify_one();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      const bool woken =
          cv_.wait_for(lock, kSpareIdle, [this] { return !tasks_.empty(); }) || workers_ <= kKept;
      if (!woken) {
        --idle_;
        --workers_;
        return;
      }
      if (tasks_.empty()) {  // a kept worker's quiet minute has passed
        --idle_;
        continue;
      }
      --idle_;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what it holds goes before the lock is taken again
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  int workers_ = 0;
  int idle_ = 0;  // workers waiting for a task
};

}  // namespace

void run_task(std::function<void()> task) {
  static WorkerPool* pool = new WorkerPool;  // lives as long as the process
  pool->push(std::move(task));
}

}  // namespace vb::platform
