// What our web processes must find in the environment they inherit from us, and only they:
// the programs we start ourselves (a file's default program, the next version of ours) get
// the environment we were given.
#pragma once

#include <string>
#include <vector>

namespace vb::platform {

// Sets the variables, each one the user has not set already. Main thread, before the first
// web view and before other threads read the environment.
void set_web_process_environment();

// The names that set_web_process_environment added.
const std::vector<std::string>& web_process_only_variables();

// The environment (as for execve) without those: pointers into `environ`, good until the
// environment changes.
std::vector<char*> environment_for_programs();

}  // namespace vb::platform
