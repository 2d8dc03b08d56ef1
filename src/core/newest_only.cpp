/*
 * Under one mutex, offer stores the newest payload, take moves it into the page's hands, and done
 * releases it and asks for another send if something waits.
 */
#include "core/newest_only.h"

#include <utility>

namespace vb {

bool NewestOnly::offer(std::string payload) {
  std::lock_guard lock(mutex_);
  waiting_ = std::move(payload);
  // While a send is scheduled or the page is busy, the payload only replaces the waiting one and
  // no second send is requested.
  if (scheduled_ || in_page_) return false;
  scheduled_ = true;
  return true;
}

std::optional<std::string> NewestOnly::take() {
  std::lock_guard lock(mutex_);
  // Cleared even when nothing waits, so the next offer schedules again.
  scheduled_ = false;
  if (!waiting_) return std::nullopt;
  std::optional<std::string> payload = std::move(waiting_);
  waiting_.reset();
  in_page_ = true;
  return payload;
}

bool NewestOnly::done() {
  std::lock_guard lock(mutex_);
  in_page_ = false;
  if (!waiting_ || scheduled_) return false;
  scheduled_ = true;
  return true;
}

}  // namespace vb
