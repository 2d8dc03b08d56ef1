#include "platform/linux/web_process_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> names(const std::vector<char*>& env) {
  std::vector<std::string> out;
  for (char* entry : env) {
    if (!entry) break;
    const std::string text(entry);
    out.push_back(text.substr(0, text.find('=')));
  }
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The process's environment is global and the variables are set once: one test sees the
// whole road, with one variable the user set beforehand and one they did not.
TEST(WebProcessEnvironment, SetForTheWebProcessesOnlyAndTheUsersOwnValueWins) {
  unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  setenv("MALLOC_TRIM_THRESHOLD_", "65536", 1);  // the user's own
  setenv("VB_TEST_OTHER", "kept", 1);

  vb::platform::set_web_process_environment();

  // What the web processes inherit: ours, and the user's value unchanged.
  ASSERT_NE(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), nullptr);
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
  EXPECT_STREQ(std::getenv("MALLOC_TRIM_THRESHOLD_"), "65536");
  EXPECT_EQ(vb::platform::web_process_only_variables(),
            std::vector<std::string>{"WEBKIT_SKIA_ENABLE_CPU_RENDERING"});

  // What other programs get: without ours, with everything the user had.
  const std::vector<char*> env = vb::platform::environment_for_programs();
  ASSERT_FALSE(env.empty());
  EXPECT_EQ(env.back(), nullptr);
  const std::vector<std::string> given = names(env);
  EXPECT_FALSE(has(given, "WEBKIT_SKIA_ENABLE_CPU_RENDERING"));
  EXPECT_TRUE(has(given, "MALLOC_TRIM_THRESHOLD_"));
  EXPECT_TRUE(has(given, "VB_TEST_OTHER"));
  EXPECT_TRUE(has(given, "PATH") || !std::getenv("PATH"));
}

}  // namespace
