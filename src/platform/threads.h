// The program's threads: plain, unnamed, detached at once, never joined.
#pragma once

#include <functional>

namespace vb::platform {

// Starts `body` on a new detached thread; a thread that cannot be started is a broken
// invariant and ends the process at once.
void spawn_detached(std::function<void()> body);

// The async runtime of the host, for the commands that may take long (opening the settings
// window, update checks and installs): a pool of worker threads that grows whenever a task
// finds no worker idle, so a task held for ever never keeps another one waiting.
void run_task(std::function<void()> task);

}  // namespace vb::platform
