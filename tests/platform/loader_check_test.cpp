// The new program's own loader asked, for real, whether it can load here: a program whose
// one library (libvbfix.so, tests/platform/fixtures) is found only through the library path
// of the environment it will start with, a library that binds functions no library defines,
// and a pipe in the library's place that would hold the loader for ever.
#include "platform/linux/loader_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "core/loader_report.h"
#include "platform/file_io.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kFixtures = VB_LOADER_FIXTURES;
const fs::path kProgram = kFixtures / "vb_loader_program";
const std::string kShown = "varrow-beacon";

// check_loadable on the fixture program in an environment of `variables`. A check that has
// not ended well past its own limit fails the test rather than hold the run.
std::optional<std::string> check(std::vector<std::string> variables,
                                 std::chrono::seconds limit = vb::platform::kLoaderLimit) {
  auto result = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = result->get_future();
  std::thread([result, variables = std::move(variables), limit] {
    std::vector<const char*> env;
    for (const std::string& v : variables) env.push_back(v.c_str());
    env.push_back(nullptr);
    std::error_code ec;
    const std::string program = vb::platform::read_file(kProgram, ec).value_or("");
    result->set_value(vb::platform::check_loadable(kProgram, program, kShown, env.data(), limit));
  }).detach();
  if (answer.wait_for(limit + 30s) != std::future_status::ready) {
    ADD_FAILURE() << "the check never ended";
    return "(never ended)";
  }
  return answer.get();
}

std::string library_path(const fs::path& folder) {
  return "LD_LIBRARY_PATH=" + folder.string();
}

TEST(LoaderCheck, AskedInTheEnvironmentTheProgramWillStartWith) {
  EXPECT_EQ(check({library_path(kFixtures / "good")}), std::nullopt)
      << "a library found through the user's library path";
  // Without it the library is not found, and what the program takes from it is unbound.
  EXPECT_EQ(check({}),
            "libvbfix.so => not found; undefined symbol: vb_fixture_value (varrow-beacon)");
  // The trace variables are the check's own, whatever the user set.
  EXPECT_EQ(check({library_path(kFixtures / "good"), "LD_TRACE_LOADED_OBJECTS=0", "LD_WARN="}),
            std::nullopt);
}

// Found, but binding what no library defines: one function whose address it keeps (the
// program would die at load) and one it calls (it would die on that call).
TEST(LoaderCheck, ASymbolThatNoLibraryDefinesIsRefusedByName) {
  const fs::path library = kFixtures / "undefined" / "libvbfix.so";
  EXPECT_EQ(check({library_path(kFixtures / "undefined")}),
            "undefined symbol: vb_gone_at_load (" + library.string() +
                "); undefined symbol: vb_gone_on_call (" + library.string() + ")");
  // The user's path shadows a library that would otherwise be found.
  EXPECT_NE(check({library_path(kFixtures / "undefined") + ":" + (kFixtures / "good").string()}),
            std::nullopt);
}

// A pipe where the library is looked for: the loader opens it and waits for a writer that
// never comes. At the limit it is killed and reaped.
TEST(LoaderCheck, ALoaderThatDoesNotAnswerIsEndedAtTheLimit) {
  char folder[] = "/tmp/vb-loader-fifo-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ASSERT_EQ(::mkfifo((fs::path(folder) / "libvbfix.so").c_str(), 0644), 0);
  EXPECT_EQ(check({library_path(folder)}, 1s), vb::loader_silent_text(kShown, 1s));
  fs::remove_all(folder);
  // No loader is left, running or waiting to be reaped.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
