#include "core/worker_pool.h"

#include <exception>

namespace vb {

WorkerPool::WorkerPool(Limits limits, ThreadStarter start_thread)
    : limits_(limits), start_thread_(std::move(start_thread)) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mu_);
  ending_ = true;
  cv_.notify_all();
  ended_.wait(lock, [this] { return workers_ == 0; });
}

std::optional<std::string> WorkerPool::push(std::function<void()> task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
  // Every idle worker takes one waiting task; a task beyond them gets a worker of its own
  // while the bound allows, and otherwise waits its turn.
  if (tasks_.size() <= static_cast<std::size_t>(idle_) || workers_ >= limits_.max_workers) {
    cv_.notify_one();
    return std::nullopt;
  }
  ++workers_;
  // The new worker takes the lock only after this returns, so the task is still the last.
  std::optional<std::string> error;
  try {
    error = start_thread_([this] { work(); });
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "a worker could not be started";
  }
  if (error) {
    // Neither the worker nor its task may stay counted: the bound would be reached by
    // workers that do not exist, and later tasks would wait for ever.
    --workers_;
    tasks_.pop_back();
  }
  return error;
}

void WorkerPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait_for(lock, limits_.idle, [this] { return !tasks_.empty() || ending_; });
    --idle_;
    if (tasks_.empty()) {
      if (ending_ || workers_ > limits_.kept_workers) {
        --workers_;
        ended_.notify_all();
        return;
      }
      continue;  // a kept worker's quiet spell has passed
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what it holds goes before the lock is taken again
    lock.lock();
  }
}

}  // namespace vb
