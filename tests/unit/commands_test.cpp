/*
 * Drives vb::app_invoke_handler by command name with JSON arguments, the label of the calling
 * window and a RecordingEnv standing in for the program, and catches each reply in an Answer.
 * RecordingEnv writes every effect a command asks for into a log as a short text, so tests compare
 * that log and its order with what the command should do. Tasks run inside run_task, so a
 * command's reply arrives before call returns, unless no_task is set, in which case every task
 * start fails with that text.
 */
#include "core/commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/settings.h"

namespace {

// Records what the commands ask of the program; tasks run at once, unless none can be started.
struct RecordingEnv : vb::CommandEnv {
  // Starts from the default settings, so a refused command can be checked by comparing the state
  // with vb::default_settings() afterwards.
  vb::AppState app_state{vb::default_settings()};
  // When false, state() returns nullptr, the case the settings commands must refuse.
  bool has_state = true;
  std::vector<std::string> log;
  std::vector<vb::TaskLane> lanes;     // of the tasks asked for
  // When set, run_task records the lane but never runs the task and returns this text as the
  // failure to start it.
  std::optional<std::string> no_task;  // the failure of every task start, when set

  vb::AppState* state() override { return has_state ? &app_state : nullptr; }
  // Logs only the colour, which is enough to tell the saved settings apart in these tests.
  void save_settings_file(const vb::Settings& s) override { log.push_back("save " + s.color); }
  void apply_autostart(bool on) override { log.push_back(on ? "autostart on" : "autostart off"); }
  void emit_to_all(const std::string& e, std::string p) override { log.push_back(e + " " + p); }
  void exit(int code) override { log.push_back("exit " + std::to_string(code)); }
  void set_ignore_cursor(const std::string& l, bool ignore) override {
    log.push_back(l + (ignore ? " ignore" : " take"));
  }
  void close_window(const std::string& l) override { log.push_back("close " + l); }
  void reveal_file(const std::string& p) override { log.push_back("reveal " + p); }
  void open_file(const std::string& p) override { log.push_back("open " + p); }
  void start_media_command(std::string a) override { log.push_back("media " + a); }
  // The lane is recorded before the failure check, so a lane is seen whether or not the task runs.
  std::optional<std::string> run_task(vb::TaskLane lane, std::function<void()> t) override {
    lanes.push_back(lane);
    if (no_task) return no_task;
    t();
    return std::nullopt;
  }
  void open_settings_window() override { log.push_back("settings window"); }
  void check_updates() override { log.push_back("check"); }
  // Always fails with "no update", so install_update answers false with that text even when its
  // task runs.
  std::optional<std::string> install_update() override { return "no update"; }
  bool claude_hook_status() override { return true; }
  std::optional<std::string> install_claude_hook() override { return std::nullopt; }
};

// replies counts how often the reply callback ran; ok and text hold the last reply. A handled
// command must reply exactly once, an unhandled one never.
struct Answer {
  bool handled = false;
  int replies = 0;
  bool ok = false;
  std::string text;
};

// args_json must be valid JSON, or nlohmann::json::parse throws before the handler is reached.
// label is the window the command comes from; close_window and set_interactive act on it, e.g.
// "close settings" or "beacon take".
Answer call(RecordingEnv& env, const std::string& name, const char* args_json,
            const std::string& label = "beacon") {
  Answer a;
  a.handled = vb::app_invoke_handler(name, nlohmann::json::parse(args_json), label, env,
                                     [&](bool ok, std::string text) {
                                       ++a.replies;
                                       a.ok = ok;
                                       a.text = std::move(text);
                                     });
  return a;
}

// Names match exactly: a different case, a trailing space, a prefix or a near name is not handled,
// gets no reply and logs nothing.
TEST(Commands, UnknownNamesAreNotHandled) {
  for (const char* name : {"Quit", "quit ", "get_Settings", "", "plugin:quit", "set_settings"}) {
    RecordingEnv env;
    Answer a = call(env, name, "{}");
    EXPECT_FALSE(a.handled) << name;
    EXPECT_EQ(a.replies, 0) << name;
    EXPECT_TRUE(env.log.empty()) << name;
  }
}

// Each case gives the argument missing, of the wrong type or under a key of the wrong case; the
// reply must name both the backticked key and the command.
TEST(Commands, RefusedArgumentsNameKeyAndCommandAndChangeNothing) {
  struct Case {
    const char* name;
    const char* args;
    const char* key;
  } cases[] = {
      {"set_interactive", "{}", "`on`"},
      {"set_interactive", R"({"on":1})", "`on`"},
      {"set_interactive", R"({"on":"true"})", "`on`"},
      {"set_interactive", R"({"On":true})", "`on`"},
      {"save_settings", "{}", "`settings`"},
      {"save_settings", R"({"settings":"float"})", "`settings`"},
      {"save_settings", R"({"settings":{"magnet":1}})", "`settings`"},
      {"save_settings", R"({"settings":[1,2,3,4,5,6,7,8,9]})", "`settings`"},
      {"reveal_file", R"({"path":5})", "`path`"},
      {"open_file", "{}", "`path`"},
      {"media_cmd", R"({"action":null})", "`action`"},
  };
  for (const Case& c : cases) {
    RecordingEnv env;
    Answer a = call(env, c.name, c.args);
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.replies, 1);
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.text.find(c.key), std::string::npos) << a.text;
    EXPECT_NE(a.text.find(c.name), std::string::npos) << a.text;
    EXPECT_TRUE(env.log.empty());
    EXPECT_EQ(env.app_state.get(), vb::default_settings());
  }
}

TEST(Commands, SaveSettingsStoresWritesAppliesAndSendsInOrder) {
  RecordingEnv env;
  // autostart starts false, so the "autostart on" in the log must come from the saved settings,
  // whose autostart takes its default.
  env.app_state.replace(vb::Settings{.color = "#000000", .autostart = false});
  // The top-level "extra" member does not make the command fail.
  Answer a = call(env, "save_settings", R"({"settings":{"color":"#606C38"},"extra":1})");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  vb::Settings expected = vb::default_settings();
  expected.color = "#606C38";
  EXPECT_EQ(env.app_state.get(), expected);  // members not given take their defaults
  // The order is the rule: the file is written, autostart applied, then the "settings" event sent
  // to all windows with the stored settings as JSON.
  ASSERT_EQ(env.log.size(), 3u);
  EXPECT_EQ(env.log[0], "save #606C38");
  EXPECT_EQ(env.log[1], "autostart on");
  EXPECT_EQ(env.log[2], "settings " + vb::settings_to_json(expected));
}

TEST(Commands, AnswersOfTheSimpleCommands) {
  struct Case {
    const char* name;
    const char* args;
    const char* label;
    bool ok;
    const char* text;
    const char* logged;
  } cases[] = {
      {"get_settings", "{}", "settings", true,
       R"({"style":"float","color":"#C66B3D","magnet":true,"strength":0.55,"breathe":true,"notify_downloads":true,"notify_media":true,"autostart":true})",
       ""},
      {"app_version", "{}", "settings", true, "\"0.1.1\"", ""},
      {"set_interactive", R"({"on":true})", "beacon", true, "null", "beacon take"},
      {"set_interactive", R"({"on":false})", "beacon", true, "null", "beacon ignore"},
      {"close_window", "{}", "settings", true, "null", "close settings"},
      {"quit", "{}", "settings", true, "null", "exit 0"},
      {"reveal_file", R"({"path":"/tmp/a b.txt"})", "beacon", true, "null", "reveal /tmp/a b.txt"},
      {"open_file", R"({"path":"/tmp/a b.txt"})", "beacon", true, "null", "open /tmp/a b.txt"},
      {"media_cmd", R"({"action":"Next"})", "beacon", true, "null", "media Next"},
      {"open_settings", "{}", "beacon", true, "null", "settings window"},
      {"check_updates", "{}", "settings", true, "null", "check"},
      {"install_update", "{}", "beacon", false, "no update", ""},
      {"claude_hook_status", "{}", "settings", true, "true", ""},
      {"install_claude_hook", "{}", "settings", true, "null", ""},
  };
  // Only the first log entry is compared; an empty logged text means the command logged nothing.
  for (const Case& c : cases) {
    RecordingEnv env;
    Answer a = call(env, c.name, c.args, c.label);
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.replies, 1);
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(env.log.empty() ? "" : env.log.front(), std::string(c.logged));
  }
}

TEST(Commands, SettingsCommandsWithoutStateAreRefused) {
  for (const char* name : {"get_settings", "save_settings"}) {
    RecordingEnv env;
    env.has_state = false;
    Answer a = call(env, name, R"({"settings":{}})");
    EXPECT_TRUE(a.handled);
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.text.find(name), std::string::npos);
    EXPECT_TRUE(env.log.empty());
  }
}

// Each command must ask for exactly one task, in the lane given.
TEST(Commands, LongCommandsRunAsTasksAndOnlyUpdatesUseTheNetworkLane) {
  const std::pair<const char*, vb::TaskLane> cases[] = {
      {"open_settings", vb::TaskLane::kLocal},
      {"check_updates", vb::TaskLane::kNetwork},
      {"install_update", vb::TaskLane::kNetwork},
  };
  for (const auto& [name, lane] : cases) {
    RecordingEnv env;
    call(env, name, "{}");
    SCOPED_TRACE(name);
    EXPECT_EQ(env.lanes, std::vector<vb::TaskLane>{lane});
  }
}

TEST(Commands, ATaskThatCannotStartIsTheCommandsFailure) {
  const std::string failure = "Resource temporarily unavailable (os error 11)";
  struct Case {
    const char* name;
    bool ok;
    std::string text;
    std::vector<std::string> log;
  } cases[] = {
      {"open_settings", false, failure, {}},
      {"install_update", false, failure, {}},
      // The check failed: the pages hear so as of any failed check, and the command answers.
      {"check_updates",
       true,
       "null",
       {R"j(update {"state":"error","version":"Resource temporarily unavailable (os error 11)"})j"}},
  };
  // Every task start fails with an errno-style text; open_settings and install_update answer with
  // it, while check_updates reports it through an "update" event in state "error" and still
  // answers ok with null.
  for (const Case& c : cases) {
    RecordingEnv env;
    env.no_task = failure;
    Answer a = call(env, c.name, "{}", "settings");
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.replies, 1);
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(env.log, c.log);
  }
}

}  // namespace
