#include "platform/threads.h"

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

class WorkerPool {
 public:
  static constexpr int kWorkers = 2;

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      if (!started_) {
        started_ = true;
        for (int i = 0; i < kWorkers; ++i) spawn_detached([this] { work(); });
      }
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool started_ = false;
};

}  // namespace

void run_task(std::function<void()> task) {
  static WorkerPool* pool = new WorkerPool;  // lives as long as the process
  pool->push(std::move(task));
}

}  // namespace vb::platform
