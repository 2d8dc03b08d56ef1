#include "platform/linux/loader_check.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/elf_header.h"
#include "core/loader_report.h"
#include "core/os_error.h"

namespace vb::platform {
namespace {

// The exit status of `loader option program` (-1 when it did not end by itself), with its
// output; nullopt with *error when it could not be started.
std::optional<int> run_loader(const std::string& loader, const char* option,
                              const std::string& program, std::string* out, std::string* err,
                              std::string* error) {
  gchar* argv[] = {const_cast<gchar*>(loader.c_str()), const_cast<gchar*>(option),
                   const_cast<gchar*>(program.c_str()), nullptr};
  gchar* envp[] = {nullptr};
  gchar* out_text = nullptr;
  gchar* err_text = nullptr;
  gint wait_status = 0;
  GError* failure = nullptr;
  if (!g_spawn_sync(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out_text, &err_text,
                    &wait_status, &failure)) {
    *error = failure->message;
    g_error_free(failure);
    return std::nullopt;
  }
  if (out) *out = out_text;
  if (err) *err = err_text;
  g_free(out_text);
  g_free(err_text);
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

}  // namespace

std::optional<std::string> check_loadable(const std::filesystem::path& path,
                                          std::string_view program, std::string_view shown_as) {
  const auto loader = elf_interpreter(program);
  if (!loader) return std::nullopt;
  // The kernel would refuse to start the program without its loader, with this text.
  if (::access(loader->c_str(), X_OK) != 0) return os_error_text(errno);
  std::string error;
  LoaderAnswers answers;
  const auto verified = run_loader(*loader, "--verify", path.string(), nullptr, nullptr, &error);
  if (!verified) return error;
  answers.verify_status = *verified;
  const auto listed = run_loader(*loader, "--list", path.string(), &answers.list_output,
                                 &answers.list_errors, &error);
  if (!listed) return error;
  answers.list_status = *listed;
  return loader_refusal(answers, path.string(), shown_as);
}

}  // namespace vb::platform
