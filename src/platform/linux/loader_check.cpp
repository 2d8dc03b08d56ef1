#include "platform/linux/loader_check.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "core/elf_header.h"
#include "core/loader_report.h"
#include "core/os_error.h"

namespace vb::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The variables that make the loader trace rather than run: ldd -r's. The user's own values
// of them (or of the other trace forms) would change what the trace prints.
constexpr const char* kTraceVariables[] = {"LD_TRACE_LOADED_OBJECTS=1", "LD_BIND_NOW=1",
                                           "LD_WARN=1"};

bool is_trace_variable(std::string_view entry) {
  return entry.rfind("LD_TRACE_", 0) == 0 || entry.rfind("LD_BIND_NOW=", 0) == 0 ||
         entry.rfind("LD_WARN=", 0) == 0;
}

// How a run of the loader went.
struct LoaderRun {
  bool started = false;
  bool answered = false;  // it ended by itself before the deadline
  int status = -1;        // its exit status; -1 when a signal ended it
  std::string out;
  std::string err;
  std::string error;  // why it could not be started
};

// For poll: the deadline is at most the check's limit away, well within an int.
int millis_left(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Reads the child's two pipes until both end or the deadline passes.
void read_until_closed(int out_fd, int err_fd, std::string* out, std::string* err,
                       Clock::time_point deadline) {
  pollfd fds[] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[] = {out, err};
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && Clock::now() < deadline) {
    const int ready = ::poll(fds, 2, millis_left(deadline));
    if (ready < 0 && errno != EINTR) return;
    for (int i = 0; ready > 0 && i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;  // poll passes over it from now on
      }
    }
  }
}

// Runs `argv` in `envp` with its output read, until it ends or the deadline passes; then it
// is killed. Either way it is reaped: no loader outlives the check.
LoaderRun run_loader(std::vector<std::string> args, const char* const* envp,
                     Clock::time_point deadline) {
  LoaderRun run;
  std::vector<gchar*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  gint out_fd = -1;
  gint err_fd = -1;
  GError* failure = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), const_cast<gchar**>(envp),
                                GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CLOEXEC_PIPES),
                                nullptr, nullptr, &pid, nullptr, &out_fd, &err_fd, &failure)) {
    run.error = failure->message;
    g_error_free(failure);
    return run;
  }
  run.started = true;
  read_until_closed(out_fd, err_fd, &run.out, &run.err, deadline);
  ::close(out_fd);
  ::close(err_fd);
  int wait_status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(pid, &wait_status, WNOHANG);
    if (ended == pid) {
      run.answered = true;
      break;
    }
    if (ended < 0 && errno != EINTR) break;  // not ours to reap (cannot happen)
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    // Its output has ended: it is leaving.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (run.answered) run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

}  // namespace

std::optional<std::string> check_loadable(const std::filesystem::path& path,
                                          std::string_view program, std::string_view shown_as,
                                          const char* const* environment,
                                          std::chrono::seconds limit) {
  const auto loader = elf_interpreter(program);
  if (!loader) return std::nullopt;
  // The kernel would refuse to start the program without its loader, with this text.
  if (::access(loader->c_str(), X_OK) != 0) return os_error_text(errno);
  const auto deadline = Clock::now() + limit;
  const char* const no_environment[] = {nullptr};
  const LoaderRun verified =
      run_loader({*loader, "--verify", path.string()}, no_environment, deadline);
  if (!verified.started) return verified.error;
  if (!verified.answered) return loader_silent_text(shown_as, limit);

  std::vector<const char*> traced_environment;
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    if (!is_trace_variable(*entry)) traced_environment.push_back(*entry);
  }
  for (const char* variable : kTraceVariables) traced_environment.push_back(variable);
  traced_environment.push_back(nullptr);
  const LoaderRun traced =
      run_loader({*loader, path.string()}, traced_environment.data(), deadline);
  if (!traced.started) return traced.error;
  if (!traced.answered) return loader_silent_text(shown_as, limit);

  return loader_refusal({verified.status, traced.status, traced.out, traced.err}, path.string(),
                        shown_as);
}

}  // namespace vb::platform
