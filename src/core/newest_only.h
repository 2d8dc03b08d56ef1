// A stream of events to one page of which only the newest matters (a notice replaces the one
// shown). At most one payload is in the page's hands and at most one waits; a newer payload
// replaces the waiting one, so a flood costs one payload's memory, not one per event, in our
// process and in the page's.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace vb {

class NewestOnly {
 public:
  // A new payload, from any thread. True when the caller must schedule a send: none is
  // scheduled and none is in the page's hands.
  bool offer(std::string payload);

  // The scheduled send runs: the payload to hand to the page now, which is then in its
  // hands until done(); nothing when no payload waits.
  std::optional<std::string> take();

  // The page has finished with the payload in its hands (or it never reached the page).
  // True when the caller must schedule a send for a payload that came meanwhile.
  bool done();

 private:
  std::mutex mutex_;
  std::optional<std::string> waiting_;
  bool scheduled_ = false;
  bool in_page_ = false;
};

}  // namespace vb
