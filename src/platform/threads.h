// The program's threads: plain, unnamed, detached at once, never joined.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/worker_pool.h"

namespace vb::platform {

// Starts `body` on a new detached thread; the failure's text when none could be started, for
// any reason (no thread from the system, no memory for its state).
std::optional<std::string> try_spawn_detached(std::function<void()> body);

// Starts `body` on a new detached thread; a thread that cannot be started is a broken
// invariant and ends the process at once.
void spawn_detached(std::function<void()> body);

// The async runtime of the host, for the commands that may take long (opening the settings
// window, update checks and installs, media presses): a bounded pool of worker threads for
// each lane, whose tasks beyond the bound wait their turn. When the worker a task needs
// cannot be started, the task is dropped and the failure's text returned.
std::optional<std::string> run_task(TaskLane lane, std::function<void()> task);

}  // namespace vb::platform
