#include "core/newest_only.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// One step and what it gives back: offer "+payload" (true: schedule a send), take "take"
// (the payload handed to the page, or "-" for none), done "done" (true: schedule a send).
struct Step {
  std::string op;
  std::string result;
};

std::string run(vb::NewestOnly& stream, const std::string& op) {
  if (op[0] == '+') return stream.offer(op.substr(1)) ? "send" : "";
  if (op == "take") return stream.take().value_or("-");
  if (op == "done") return stream.done() ? "send" : "";
  return "bad step " + op;
}

TEST(NewestOnly, OneInThePageOneWaitingTheNewestWins) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"one notice", {{"+a", "send"}, {"take", "a"}, {"done", ""}}},
      {"a flood before the send runs: only the newest is sent, once",
       {{"+a", "send"}, {"+b", ""}, {"+c", ""}, {"take", "c"}, {"done", ""}, {"take", "-"}}},
      {"a flood while one is in the page: the newest follows when the page is done",
       {{"+a", "send"},
        {"take", "a"},
        {"+b", ""},
        {"+c", ""},
        {"+d", ""},
        {"done", "send"},
        {"take", "d"},
        {"done", ""}}},
      {"the page done before anything new: the next offer schedules again",
       {{"+a", "send"}, {"take", "a"}, {"done", ""}, {"+b", "send"}, {"take", "b"}}},
      {"an offer while a send is scheduled and one is in the page schedules nothing more",
       {{"+a", "send"}, {"take", "a"}, {"+b", ""}, {"done", "send"}, {"+c", ""}, {"take", "c"}}},
      {"a send that finds nothing waiting leaves nothing in the page",
       {{"+a", "send"}, {"take", "a"}, {"done", ""}, {"take", "-"}, {"+b", "send"}}},
      {"an empty payload is still a notice", {{"+", "send"}, {"take", ""}}},
  };
  for (const auto& c : cases) {
    vb::NewestOnly stream;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(run(stream, c.steps[i].op), c.steps[i].result)
          << c.name << ", step " << i << " (" << c.steps[i].op << ")";
    }
  }
}

}  // namespace

namespace {

// A producer floods offers while the consumer sends and finishes as the host does: the page
// always ends with the newest payload, and never gets more sends than there were offers.
TEST(NewestOnly, AFloodFromAnotherThreadEndsWithTheNewest) {
  vb::NewestOnly stream;
  constexpr int kOffers = 20000;
  std::atomic<int> scheduled{0};
  std::atomic<bool> finished{false};
  std::thread producer([&] {
    for (int i = 1; i <= kOffers; ++i) {
      if (stream.offer(std::to_string(i))) scheduled.fetch_add(1);
    }
    finished.store(true);
  });
  std::string last;
  int sends = 0;
  for (;;) {
    const bool was_finished = finished.load();
    while (scheduled.load() > 0) {
      scheduled.fetch_sub(1);
      if (auto payload = stream.take()) {
        last = *payload;
        ++sends;
        if (stream.done()) scheduled.fetch_add(1);
      }
    }
    if (was_finished) break;
    std::this_thread::yield();
  }
  producer.join();
  EXPECT_EQ(last, std::to_string(kOffers));
  EXPECT_LE(sends, kOffers);
  EXPECT_FALSE(stream.take().has_value());
}

}  // namespace
