// The program's threads: plain, unnamed, detached at once, never joined.
#pragma once

#include <functional>

namespace vb::platform {

// Starts `body` on a new detached thread; a thread that cannot be started is a broken
// invariant and ends the process at once.
void spawn_detached(std::function<void()> body);

// The async runtime of the host: a small fixed pool of worker threads for the commands
// that may take long (opening the settings window, update checks and installs).
void run_task(std::function<void()> task);

}  // namespace vb::platform
