/*
 * Checks how judge_page_message sorts one text from a page into a route. Texts that are not a
 * well-formed message with this run's key are dropped. Commands the calling page or window may not
 * use are refused with a stated reason. Accepted commands go to the program or to the host. Each
 * case builds a PageCaller and compares the verdict's route, refusal and id; a second test checks
 * the parts a runner reads from an accepted verdict.
 */
#include "core/page_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Route = vb::PageVerdict::Route;

// The caller's key in every case; a message carrying another key, no key or a non-text key is
// dropped.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kOwnPage = "varrow://localhost/settings.html";

// Builds a message with kKey, id 7 and the given command; extra is pasted raw before the closing
// brace, so it must begin with a comma, as in message("quit", R"(,"args":{})").
std::string message(const std::string& cmd, const std::string& extra = "") {
  return std::string(R"({"key":")") + kKey + R"(","id":7,"cmd":")" + cmd + "\"" + extra + "}";
}

TEST(PageMessage, EveryMessageTakesItsRoute) {
  const struct {
    const char* name;
    std::string text;
    const char* label;
    bool host_commands;
    const char* page_uri;
    Route route;
    std::string refusal;
  } cases[] = {
      // The program's own commands, from the program's own pages.
      {"program command", message("save_settings", R"(,"args":{"settings":{}})"), "settings", true,
       kOwnPage, Route::program, ""},
      {"program command in another window", message("get_settings"), "other", false,
       "varrow://localhost/beacon.html", Route::program, ""},
      {"foreign origin", message("quit"), "settings", true, "https://example.com/", Route::refuse,
       "command quit is not allowed from this page"},
      {"origin that only starts like ours", message("quit"), "settings", true,
       "varrow://localhost.example.com/", Route::refuse,
       "command quit is not allowed from this page"},
      {"page without an address", message("quit"), "settings", true, "", Route::refuse,
       "command quit is not allowed from this page"},
      // The host's own commands, only in the windows allowed them.
      {"listen", message("event.listen", R"(,"args":{"event":"notify"})"), "beacon", true, kOwnPage,
       Route::host, ""},
      {"drag", message("window.start_dragging"), "settings", true, kOwnPage, Route::host, ""},
      {"maximize", message("window.internal_toggle_maximize"), "settings", true, kOwnPage,
       Route::host, ""},
      {"host command where none is allowed", message("event.listen", R"(,"args":{"event":"x"})"),
       "other", false, kOwnPage, Route::refuse,
       "host command event.listen is not allowed in window other"},
      {"window host command where none is allowed", message("window.start_dragging"), "other",
       false, kOwnPage, Route::refuse,
       "host command window.start_dragging is not allowed in window other"},
      {"unknown host command", message("window.set_position"), "beacon", true, kOwnPage,
       Route::refuse, "host command window.set_position not found"},
      {"listen without an event", message("event.listen"), "beacon", true, kOwnPage, Route::refuse,
       "invalid args `event` for host command event.listen"},
      {"listen to a number", message("event.listen", R"(,"args":{"event":1})"), "beacon", true,
       kOwnPage, Route::refuse, "invalid args `event` for host command event.listen"},
      // Not a message of this run: dropped without an answer.
      {"wrong key", R"({"key":"00000000000000000000000000000000","id":7,"cmd":"quit"})", "settings",
       true, kOwnPage, Route::drop, ""},
      {"no key", R"({"id":7,"cmd":"quit"})", "settings", true, kOwnPage, Route::drop, ""},
      {"key not a text", R"({"key":1,"id":7,"cmd":"quit"})", "settings", true, kOwnPage,
       Route::drop, ""},
      {"malformed JSON", message("quit").substr(1), "settings", true, kOwnPage, Route::drop, ""},
      {"not an object", std::string("[\"") + kKey + "\"]", "settings", true, kOwnPage, Route::drop,
       ""},
      {"empty text", "", "settings", true, kOwnPage, Route::drop, ""},
      {"no id", std::string(R"({"key":")") + kKey + R"(","cmd":"quit"})", "settings", true,
       kOwnPage, Route::drop, ""},
      {"id a text", std::string(R"({"key":")") + kKey + R"(","id":"7","cmd":"quit"})", "settings",
       true, kOwnPage, Route::drop, ""},
      {"id a fraction", std::string(R"({"key":")") + kKey + R"(","id":7.5,"cmd":"quit"})",
       "settings", true, kOwnPage, Route::drop, ""},
      {"no command", std::string(R"({"key":")") + kKey + R"(","id":7})", "settings", true, kOwnPage,
       Route::drop, ""},
      {"command not a text", std::string(R"({"key":")") + kKey + R"(","id":7,"cmd":["quit"]})",
       "settings", true, kOwnPage, Route::drop, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const vb::PageCaller caller{kKey, c.label, c.host_commands, c.page_uri, "varrow://localhost"};
    const vb::PageVerdict v = vb::judge_page_message(c.text, caller);
    EXPECT_EQ(v.route, c.route);
    EXPECT_EQ(v.refusal, c.refusal);
    // Every route but drop must carry the id 7 written by message(); a dropped verdict's id is
    // left unchecked.
    if (c.route != Route::drop) {
      EXPECT_EQ(v.id, 7);
    }
  }
}

// Checks what an accepted verdict hands on: command name and args for the program, the HostCommand
// and event name for the host, and the id.
TEST(PageMessage, TheCallsPartsReachTheirRunner) {
  const vb::PageCaller caller{kKey, "beacon", true, kOwnPage, "varrow://localhost"};

  vb::PageVerdict v =
      vb::judge_page_message(message("set_interactive", R"(,"args":{"on":false})"), caller);
  ASSERT_EQ(v.route, Route::program);
  EXPECT_EQ(v.command, "set_interactive");
  EXPECT_EQ(v.args, nlohmann::json({{"on", false}}));

  // Arguments that are not an object are no arguments.
  for (const char* args : {"", R"(,"args":null)", R"(,"args":[1])", R"(,"args":"x")"}) {
    // With no args, null, an array or a text, the command still routes to the program, with args
    // set to an empty object rather than refused.
    v = vb::judge_page_message(message("get_settings", args), caller);
    ASSERT_EQ(v.route, Route::program) << args;
    EXPECT_EQ(v.args, nlohmann::json::object()) << args;
  }

  v = vb::judge_page_message(message("event.listen", R"(,"args":{"event":"notify"})"), caller);
  ASSERT_EQ(v.route, Route::host);
  EXPECT_EQ(v.host_command, vb::HostCommand::listen);
  EXPECT_EQ(v.event, "notify");

  // Written by hand to carry id 0: zero must survive as a real id, unlike a missing id, which
  // drops the message.
  v = vb::judge_page_message(
      std::string(R"({"key":")") + kKey + R"(","id":0,"cmd":"window.start_dragging"})", caller);
  ASSERT_EQ(v.route, Route::host);
  EXPECT_EQ(v.host_command, vb::HostCommand::start_dragging);
  EXPECT_EQ(v.id, 0);  // a drag press wants no answer

  // The wire name window.internal_toggle_maximize maps to HostCommand::toggle_maximize.
  v = vb::judge_page_message(message("window.internal_toggle_maximize"), caller);
  ASSERT_EQ(v.route, Route::host);
  EXPECT_EQ(v.host_command, vb::HostCommand::toggle_maximize);
}

}  // namespace
