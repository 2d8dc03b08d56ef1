// The async runtime's workers: the bound and the queue beyond it, a thread that cannot be
// started, and the lanes that keep local work from waiting behind network work or media
// presses.
#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace {

using namespace std::chrono_literals;

// Tasks that note when they start and end, and wait in between until they are let go.
class HeldTasks {
 public:
  std::function<void()> task(int id) {
    return [this, id] {
      std::unique_lock lock(mu_);
      started_.push_back(id);
      max_running_ = std::max(max_running_, ++running_);
      cv_.notify_all();
      cv_.wait(lock, [&] { return all_released_ || released_.count(id); });
      --running_;
      finished_.push_back(id);
      cv_.notify_all();
    };
  }
  void release(int id) {
    std::lock_guard lock(mu_);
    released_.insert(id);
    cv_.notify_all();
  }
  void release_all() {
    std::lock_guard lock(mu_);
    all_released_ = true;
    cv_.notify_all();
  }
  // Waits until `n` tasks have started, or ended; false if that does not come (a failure,
  // not a measure of speed).
  bool wait_started(std::size_t n) { return wait(started_, n); }
  bool wait_finished(std::size_t n) { return wait(finished_, n); }
  std::vector<int> started() {
    std::lock_guard lock(mu_);
    return started_;
  }
  std::vector<int> finished() {
    std::lock_guard lock(mu_);
    std::vector<int> sorted = finished_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  int max_running() {
    std::lock_guard lock(mu_);
    return max_running_;
  }

 private:
  bool wait(const std::vector<int>& list, std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return list.size() >= n; });
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> started_;
  std::vector<int> finished_;
  std::set<int> released_;
  bool all_released_ = false;
  int running_ = 0;
  int max_running_ = 0;
};

// Starts real threads and counts them, or fails as the system does when told to.
struct CountingStarter {
  std::atomic<int> started{0};
  std::optional<std::string> failure;

  vb::WorkerPool::ThreadStarter start() {
    return [this](std::function<void()> body) -> std::optional<std::string> {
      if (failure) return failure;
      ++started;
      std::thread(std::move(body)).detach();
      return std::nullopt;
    };
  }
};

const std::string kNoThread = "Resource temporarily unavailable (os error 11)";

TEST(WorkerPool, TasksBeyondTheBoundWaitInTheOrderTheyCame) {
  CountingStarter starter;
  HeldTasks held;
  {
    vb::WorkerPool pool({3, 1, 60s}, starter.start());
    for (int id = 0; id < 5; ++id) EXPECT_EQ(pool.push(held.task(id)), std::nullopt);
    EXPECT_EQ(starter.started, 3);
    ASSERT_TRUE(held.wait_started(3));
    std::vector<int> first = held.started();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2}));
    // The three workers are held, so the two others can only wait; each freed worker takes
    // the longest waiting one.
    held.release(1);
    ASSERT_TRUE(held.wait_started(4));
    EXPECT_EQ(held.started().size(), 4u);
    EXPECT_EQ(held.started().back(), 3);
    held.release(0);
    ASSERT_TRUE(held.wait_started(5));
    EXPECT_EQ(held.started().back(), 4);
    held.release_all();
  }
  EXPECT_EQ(held.finished(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(held.max_running(), 3);
  EXPECT_EQ(starter.started, 3);
}

TEST(WorkerPool, ATaskWhoseWorkerCannotStartIsDroppedWithTheSystemsText) {
  CountingStarter starter;
  HeldTasks held;
  {
    vb::WorkerPool pool({2, 1, 60s}, starter.start());
    starter.failure = kNoThread;
    EXPECT_EQ(pool.push(held.task(0)), kNoThread);  // no worker at all
    starter.failure.reset();
    EXPECT_EQ(pool.push(held.task(1)), std::nullopt);
    ASSERT_TRUE(held.wait_started(1));
    starter.failure = kNoThread;
    EXPECT_EQ(pool.push(held.task(2)), kNoThread);  // the one worker is busy
    starter.failure.reset();
    EXPECT_EQ(pool.push(held.task(3)), std::nullopt);  // the pool starts workers again
    ASSERT_TRUE(held.wait_started(2));
    // At the bound a task waits for a worker and needs no thread, so none can fail it.
    starter.failure = kNoThread;
    EXPECT_EQ(pool.push(held.task(4)), std::nullopt);
    held.release_all();
  }
  // The pool ran everything it still held before it ended; the dropped tasks never ran.
  EXPECT_EQ(held.finished(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(starter.started, 2);
}

// A starter that throws rather than answer (no memory for the thread's state, say) fails that
// task as a refused thread does, and leaves no worker counted that does not exist: the next
// task still gets one.
TEST(WorkerPool, AStarterThatThrowsFailsTheTaskAndCountsNoWorker) {
  HeldTasks held;
  bool fail = true;
  auto pool = std::make_unique<vb::WorkerPool>(vb::WorkerPool::Limits{1, 1, 60s},
                                               [&fail](std::function<void()> body) {
                                                 if (fail) throw std::bad_alloc();
                                                 std::thread(std::move(body)).detach();
                                                 return std::optional<std::string>();
                                               });
  const auto push = [&pool](std::function<void()> task) -> std::optional<std::string> {
    try {
      return pool->push(std::move(task));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "push let the starter's exception escape: " << e.what();
      return e.what();
    }
  };
  EXPECT_EQ(push(held.task(0)), std::bad_alloc().what());
  fail = false;
  EXPECT_EQ(push(held.task(1)), std::nullopt);
  if (!held.wait_started(1)) {
    // Its end would wait for ever for the worker it counted.
    pool.release();
    FAIL() << "the pool counted the worker that never started";
  }
  held.release_all();
  pool.reset();
  EXPECT_EQ(held.finished(), (std::vector<int>{1}));
}

// Update requests to a silent host, and presses to a player that does not answer, hold their
// lane's workers: one task more waits its turn, and opening a window waits behind neither.
TEST(AsyncRuntime, NetworkTasksAndMediaPressesAreBoundedAndLocalTasksNeverWaitBehindThem) {
  const std::pair<vb::TaskLane, int> lanes[] = {{vb::TaskLane::kNetwork, 16},
                                                {vb::TaskLane::kMedia, 2}};
  for (const auto& [lane, workers] : lanes) {
    SCOPED_TRACE(workers);
    HeldTasks held;
    for (int id = 0; id <= workers; ++id) {
      ASSERT_EQ(vb::platform::run_task(lane, held.task(id)), std::nullopt);
    }
    ASSERT_TRUE(held.wait_started(workers));
    std::promise<void> local;
    ASSERT_EQ(vb::platform::run_task(vb::TaskLane::kLocal, [&local] { local.set_value(); }),
              std::nullopt);
    EXPECT_EQ(local.get_future().wait_for(20s), std::future_status::ready);
    // Every worker of the lane is held: its last task waits its turn.
    EXPECT_EQ(held.started().size(), static_cast<std::size_t>(workers));
    held.release(0);
    ASSERT_TRUE(held.wait_started(workers + 1));
    EXPECT_EQ(held.started().back(), workers);
    held.release_all();
    ASSERT_TRUE(held.wait_finished(workers + 1));
  }
}

}  // namespace
