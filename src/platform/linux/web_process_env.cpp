#include "platform/linux/web_process_env.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace vb::platform {
namespace {

std::vector<std::string>& added() {
  static std::vector<std::string> names;
  return names;
}

void set_for_web_processes(const char* name, const char* value) {
  if (std::getenv(name)) return;  // the user's own choice wins, and is theirs to pass on
  setenv(name, value, 1);
  added().emplace_back(name);
}

}  // namespace

void set_web_process_environment() {
  // WebKit draws the pages with Skia on the CPU rather than through GL: without a GPU the GL
  // path runs on llvmpipe, which costs more memory and far more time per frame.
  set_for_web_processes("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  // The compositor still composites through llvmpipe, whose shader compiler takes a few MB
  // for a moment on each new kind of frame. With its default, glibc raises the threshold at
  // which it gives freed memory back after the first large block (up to 32 MB per arena),
  // and the web process keeps those few MB for good: 6 MB after a burst of notices, more
  // over a day. A fixed threshold (glibc's own starting value) gives them back.
  set_for_web_processes("MALLOC_TRIM_THRESHOLD_", "131072");
}

const std::vector<std::string>& web_process_only_variables() {
  return added();
}

std::vector<char*> environment_for_programs() {
  std::vector<char*> out;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(added().begin(), added().end(), name) == added().end()) out.push_back(*entry);
  }
  out.push_back(nullptr);
  return out;
}

}  // namespace vb::platform
