/*
 * Dispatches the page's commands by exact name onto CommandEnv and answers each through the reply
 * callback. The small helpers take a required argument and send the rejection themselves,
 * returning null or nullopt so the dispatcher only needs to return. Quick commands run and reply
 * on the calling thread. open_settings, check_updates and install_update are handed to run_task
 * and reply from inside the task, or reply at once when the task cannot start. An unknown name
 * returns false and sends no reply.
 */
#include "core/commands.h"

#include <array>
#include <string_view>

#include "core/app_config.h"
#include "core/json_text.h"
#include "core/settings.h"
#include "core/update_event.h"

namespace vb {
namespace {

// Finds a required key; when it is missing, this replies with the rejection and returns null, so
// the caller must not reply again.
const nlohmann::json* take(const nlohmann::json& args, const char* key, const std::string& name,
                           const CommandReply& reply) {
  auto it = args.find(key);
  if (it == args.end()) {
    reply(false, "missing required key `" + std::string(key) + "` for command `" + name + "`");
    return nullptr;
  }
  return &*it;
}

void wrong_kind(const char* key, const std::string& name, const char* expected,
                const CommandReply& reply) {
  reply(false,
        "invalid args `" + std::string(key) + "` for command `" + name + "`: expected " + expected);
}

// A string argument, or nullopt after the rejection was sent.
std::optional<std::string> take_string(const nlohmann::json& args, const char* key,
                                       const std::string& name, const CommandReply& reply) {
  const nlohmann::json* v = take(args, key, name, reply);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    wrong_kind(key, name, "a string", reply);
    return std::nullopt;
  }
  return v->get<std::string>();
}

// A null state means setup has not registered it yet; the rejection is sent here.
AppState* take_state(CommandEnv& env, const std::string& name, const CommandReply& reply) {
  AppState* state = env.state();
  if (!state) reply(false, "state not managed for command `" + name + "`");
  return state;
}

// Wraps s as a quoted JSON string, so that the reply to app_version is JSON text like every other
// reply.
std::string json_text(const std::string& s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

}  // namespace

bool app_invoke_handler(const std::string& name, const nlohmann::json& args,
                        const std::string& label, CommandEnv& env, CommandReply reply) {
  if (name == "quit") {
    env.exit(0);
    reply(true, "null");
  } else if (name == "get_settings") {
    if (AppState* state = take_state(env, name, reply)) reply(true, settings_to_json(state->get()));
  } else if (name == "save_settings") {
    AppState* state = take_state(env, name, reply);
    // Each failed helper has already replied, hence the bare return true.
    if (!state) return true;
    const nlohmann::json* value = take(args, "settings", name, reply);
    if (!value) return true;
    // The whole settings value is checked before anything changes, so a rejected value leaves the
    // state, the file and the windows as they were.
    SettingsResult decoded = settings_from_value(*value);
    if (!decoded.ok()) {
      reply(false, "invalid args `settings` for command `" + name + "`: " + decoded.error);
      return true;
    }
    const Settings next = *decoded.settings;
    // The shared state is updated first; the file, autostart and the broadcast then all use the
    // same copy.
    state->replace(next);
    env.save_settings_file(next);
    env.apply_autostart(next.autostart);
    env.emit_to_all("settings", settings_to_json(next));
    reply(true, "null");
  } else if (name == "set_interactive") {
    const nlohmann::json* on = take(args, "on", name, reply);
    if (!on) return true;
    if (!on->is_boolean()) {
      wrong_kind("on", name, "a boolean", reply);
      return true;
    }
    // The page says whether it wants input, and the host flag is the inverse, so on=true stops
    // ignoring the cursor.
    env.set_ignore_cursor(label, !on->get<bool>());
    reply(true, "null");
  } else if (name == "close_window") {
    env.close_window(label);
    reply(true, "null");
  } else if (name == "app_version") {
    reply(true, json_text(kVersion));
  } else if (name == "reveal_file" || name == "open_file") {
    auto path = take_string(args, "path", name, reply);
    if (!path) return true;
    if (name == "reveal_file") {
      env.reveal_file(*path);
    } else {
      env.open_file(*path);
    }
    reply(true, "null");
  } else if (name == "media_cmd") {
    auto action = take_string(args, "action", name, reply);
    if (!action) return true;
    env.start_media_command(std::move(*action));
    reply(true, "null");
  } else if (name == "open_settings") {
    // The reply is copied into the task because the handler returns before the task runs; env is
    // captured by reference and must outlive the task.
    auto error = env.run_task(TaskLane::kLocal, [&env, reply] {
      env.open_settings_window();
      reply(true, "null");
    });
    if (error) reply(false, *error);
  } else if (name == "check_updates") {
    auto error = env.run_task(TaskLane::kNetwork, [&env, reply] {
      env.check_updates();
      reply(true, "null");
    });
    // A check that could not start failed: the page hears of it as of any failed check.
    if (error) {
      // The command itself still answers ok; the error reaches the page only through the update
      // event.
      const auto event = check_outcome_event({CheckResult::kFailed, {}, *error}, true);
      env.emit_to_all(kUpdateEvent, update_event_json(*event));
      reply(true, "null");
    }
  } else if (name == "install_update") {
    auto error = env.run_task(TaskLane::kNetwork, [&env, reply] {
      auto error = env.install_update();
      // An error text becomes the rejection, and success answers null.
      reply(!error, error ? *error : "null");
    });
    if (error) reply(false, *error);
  } else if (name == "claude_hook_status") {
    reply(true, env.claude_hook_status() ? "true" : "false");
  } else if (name == "install_claude_hook") {
    auto error = env.install_claude_hook();
    reply(!error, error ? *error : "null");
  } else {
    // No reply here: the caller learns from false that the name is not a command.
    return false;
  }
  return true;
}

}  // namespace vb
