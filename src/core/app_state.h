// The one piece of state shared between threads: the current settings.
#pragma once

#include <mutex>
#include <utility>

#include "core/settings.h"

namespace vb {

// Holders only copy a whole record in or out under the lock; files, windows and
// events are handled with the copy after the lock is released.
struct AppState {
  AppState() = default;
  explicit AppState(Settings initial) : settings_(std::move(initial)) {}

  Settings get() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }

  void replace(const Settings& next) {
    std::lock_guard lock(mutex_);
    settings_ = next;
  }

 private:
  mutable std::mutex mutex_;
  Settings settings_;
};

}  // namespace vb
