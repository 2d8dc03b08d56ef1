// A media button press when no worker can be started: the press is dropped with a line on
// standard error and the program goes on. The system's refusal is made real by failing
// pthread_create, and a failed allocation of the thread's state by failing the next
// operator new.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <new>

#include "app/app.h"
#include "platform/threads.h"

namespace {

std::atomic<bool> refuse_threads{false};
std::atomic<bool> fail_next_allocation{false};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (refuse_threads) return EAGAIN;
  return real(thread, attr, start, arg);
}

// The library's operator delete frees with free(), so it pairs with this one; GCC, seeing
// the malloc inlined into this file's new-expressions, would take it for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (fail_next_allocation.exchange(false)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace vb::app {
namespace {

TEST(MediaPress, APressThatGetsNoWorkerIsDroppedAndTheProgramGoesOn) {
  App app;  // no player shown: a press that runs does nothing
  refuse_threads = true;
  testing::internal::CaptureStderr();
  start_media_command(app, "next");
  const std::string said = testing::internal::GetCapturedStderr();
  refuse_threads = false;
  EXPECT_EQ(said, "media button press dropped: Resource temporarily unavailable (os error 11)\n");
  // The lane counts no worker for the dropped press: the next one runs.
  std::promise<void> ran;
  ASSERT_EQ(platform::run_task(TaskLane::kMedia, [&ran] { ran.set_value(); }), std::nullopt);
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// std::thread allocates its state before it asks the system: that failure is a refused
// thread too, not an exception that escapes.
TEST(MediaPress, NoMemoryForAThreadIsAFailureText) {
  std::function<void()> body = [] {};
  fail_next_allocation = true;
  std::optional<std::string> error;
  EXPECT_NO_THROW(error = platform::try_spawn_detached(std::move(body)));
  fail_next_allocation = false;
  EXPECT_EQ(error, "Cannot allocate memory (os error 12)");
}

}  // namespace
}  // namespace vb::app
