// The page commands: recognised by exact name, arguments taken and checked, run on
// the calling thread or handed to a task, answered exactly once.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "core/worker_pool.h"

namespace vb {

// Answers the page's call: ok with a JSON text, or a rejection with an error text.
using CommandReply = std::function<void(bool ok, std::string json_or_error)>;

// What the commands need of the running program.
class CommandEnv {
 public:
  virtual ~CommandEnv() = default;
  virtual AppState* state() = 0;  // null until the setup sequence registered it
  virtual void save_settings_file(const Settings& settings) = 0;
  virtual void apply_autostart(bool wanted) = 0;
  virtual void emit_to_all(const std::string& event, std::string payload) = 0;
  virtual void exit(int code) = 0;
  virtual void set_ignore_cursor(const std::string& label, bool ignore) = 0;
  virtual void close_window(const std::string& label) = 0;
  virtual void reveal_file(const std::string& path) = 0;
  virtual void open_file(const std::string& path) = 0;
  // A press, run on the media lane of workers; the call returns at once.
  virtual void start_media_command(std::string action) = 0;
  // On the async runtime; the error text when the task could not be started (it never runs).
  virtual std::optional<std::string> run_task(TaskLane lane, std::function<void()> task) = 0;
  // Long work: each of these three runs inside a task, never on the main thread.
  virtual void open_settings_window() = 0;
  virtual void check_updates() = 0;
  virtual std::optional<std::string> install_update() = 0;  // the error text on failure
  // The code assistant's settings file, read and written on the main thread.
  virtual bool claude_hook_status() = 0;
  virtual std::optional<std::string> install_claude_hook() = 0;  // the error text on failure
};

// False when `name` is none of the commands: nothing was done and nothing answered.
bool app_invoke_handler(const std::string& name, const nlohmann::json& args,
                        const std::string& label, CommandEnv& env, CommandReply reply);

}  // namespace vb
