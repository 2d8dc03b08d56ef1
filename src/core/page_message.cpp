/*
 * Decides the route of one posted page message. judge_page_message parses the JSON and drops
 * anything without an object body, the run's key, an integer id and a string command. Commands
 * that start with "event." or "window." go to judge_host_command, which checks the window's
 * permission and the command's name. Any other command is handed to the program only when the
 * page's address lies under the program's origin.
 */
#include "core/page_message.h"

namespace vb {
namespace {

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

PageVerdict refuse(PageVerdict& verdict, std::string text) {
  verdict.route = PageVerdict::Route::refuse;
  verdict.refusal = std::move(text);
  // Moves the caller's verdict out, so the verdict passed in is left moved-from and must not be
  // read again.
  return std::move(verdict);
}

PageVerdict judge_host_command(PageVerdict& verdict, const PageCaller& caller) {
  const std::string& cmd = verdict.command;
  // Permission is checked before the name, so in a window without host commands even an unknown
  // name gets the "not allowed" text.
  if (!caller.host_commands) {
    return refuse(verdict,
                  "host command " + cmd + " is not allowed in window " + std::string(caller.label));
  }
  if (cmd == "event.listen") {
    auto it = verdict.args.find("event");
    if (it == verdict.args.end() || !it->is_string()) {
      return refuse(verdict, "invalid args `event` for host command " + cmd);
    }
    verdict.event = it->get<std::string>();
    verdict.host_command = HostCommand::listen;
  } else if (cmd == "window.start_dragging") {
    verdict.host_command = HostCommand::start_dragging;
  } else if (cmd == "window.internal_toggle_maximize") {
    verdict.host_command = HostCommand::toggle_maximize;
  } else {
    return refuse(verdict, "host command " + cmd + " not found");
  }
  verdict.route = PageVerdict::Route::host;
  return std::move(verdict);
}

}  // namespace

PageVerdict judge_page_message(std::string_view text, const PageCaller& caller) {
  PageVerdict verdict;
  const nlohmann::json msg = nlohmann::json::parse(text, nullptr, false);
  // Parsing without exceptions gives a discarded value on bad JSON, which is not an object, so the
  // message is dropped.
  if (!msg.is_object()) return verdict;
  auto key = msg.find("key");
  // A wrong or missing key is dropped with no answer, not refused.
  if (key == msg.end() || !key->is_string() || key->get<std::string>() != caller.key) {
    return verdict;
  }
  auto id = msg.find("id");
  auto cmd = msg.find("cmd");
  if (id == msg.end() || !id->is_number_integer() || cmd == msg.end() || !cmd->is_string()) {
    return verdict;
  }
  verdict.id = id->get<long long>();
  verdict.command = cmd->get<std::string>();
  // Args that are missing or not an object leave the default empty object.
  if (auto args = msg.find("args"); args != msg.end() && args->is_object()) verdict.args = *args;

  if (starts_with(verdict.command, "event.") || starts_with(verdict.command, "window.")) {
    return judge_host_command(verdict, caller);
  }
  // The program's own commands come only from the program's own pages.
  const std::string own = std::string(caller.origin) + "/";
  if (caller.page_uri.compare(0, own.size(), own) != 0) {
    return refuse(verdict, "command " + verdict.command + " is not allowed from this page");
  }
  verdict.route = PageVerdict::Route::program;
  return verdict;
}

}  // namespace vb
