// What the page bridge does with a message a page posted: the message's parts, and whether
// it is dropped, refused with a text, run by the host itself, or handed to the program. The
// bridge's transport (the web views, the answer back) is the platform's; this is only the
// decision, so that every refusal can be tried without a window.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vb {

// The window and page a message came from.
struct PageCaller {
  std::string_view key;        // this run's bridge key; a message without it is dropped
  std::string_view label;      // the calling window's label, named in refusals
  bool host_commands = false;  // the window may use the host's own commands
  std::string_view page_uri;   // the calling page's address, empty when it has none
  std::string_view origin;     // the program's own pages' origin ("varrow://localhost")
};

// The host's own commands that a page may send.
enum class HostCommand { listen, start_dragging, toggle_maximize };

struct PageVerdict {
  enum class Route {
    drop,     // no answer at all: not a message of this run
    refuse,   // answered with `refusal`
    host,     // the host runs `host_command`
    program,  // handed to the program's command handler
  };
  Route route = Route::drop;
  long long id = 0;  // the call to answer; 0 wants no answer
  std::string command;
  nlohmann::json args = nlohmann::json::object();  // always an object
  std::string refusal;
  HostCommand host_command = HostCommand::listen;
  std::string event;  // the event a `listen` host command names
};

// Reads `text`, a JSON object {key, id, cmd, args}, and decides its route for `caller`.
PageVerdict judge_page_message(std::string_view text, const PageCaller& caller);

}  // namespace vb
