/*
 * Runs the hook installer and the status check against real temporary home folders through the
 * system file backend, comparing the settings file and its backup byte for byte with expected
 * text. Each case seeds the settings file, runs the installer, then checks its error result
 * (nullopt meaning success), the file afterwards and the backup. A file that parses gets a backup
 * of its prior bytes even when its shape is then rejected. A file that does not parse is left
 * untouched with no backup.
 */
#include "core/hook_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/hook_files.h"

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

// The installer on the real file system, as the program runs it.
std::optional<std::string> install_hook(const std::optional<fs::path>& home) {
  // The real file backend, so reads and writes reach the disk as they do in the program.
  vb::app::SystemHookFiles files;
  return vb::install_claude_hook(home, files);
}

bool hook_status(const std::optional<fs::path>& home) {
  vb::app::SystemHookFiles files;
  return vb::claude_hook_status(home, files);
}

// Both hooks, as a fresh install writes them.
const std::string kHooksOnly = R"({
  "hooks": {
    "Notification": [
      {
        "hooks": [
          {
            "command": "curl -s -m 2 --noproxy '*' -X POST \"http://127.0.0.1:47821/notify?src=claude&event=notification\" --data-binary @- >/dev/null 2>&1 || true",
            "type": "command"
          }
        ]
      }
    ],
    "Stop": [
      {
        "hooks": [
          {
            "command": "curl -s -m 2 --noproxy '*' -X POST \"http://127.0.0.1:47821/notify?src=claude&event=stop\" --data-binary @- >/dev/null 2>&1 || true",
            "type": "command"
          }
        ]
      }
    ]
  }
})";

// Both hooks as installed before the hook command lines bypassed proxies: still ours.
const std::string kHooksOfEarlierVersion = R"({
  "hooks": {
    "Notification": [
      {
        "hooks": [
          {
            "command": "curl -s -m 2 -X POST \"http://127.0.0.1:47821/notify?src=claude&event=notification\" --data-binary @- >/dev/null 2>&1 || true",
            "type": "command"
          }
        ]
      }
    ],
    "Stop": [
      {
        "hooks": [
          {
            "command": "curl -s -m 2 -X POST \"http://127.0.0.1:47821/notify?src=claude&event=stop\" --data-binary @- >/dev/null 2>&1 || true",
            "type": "command"
          }
        ]
      }
    ]
  }
})";

// A home folder made fresh under the system temporary folder for each case and removed with all
// its contents on destruction; settings() and backup() give the paths the installer uses inside
// it.
class TempHome {
 public:
  TempHome() {
    std::string templ = (fs::temp_directory_path() / "vb-home-XXXXXX").string();
    root_ = mkdtemp(templ.data());
  }
  ~TempHome() { fs::remove_all(root_); }
  const fs::path& home() const { return root_; }
  fs::path settings() const { return root_ / ".claude" / "settings.json"; }
  fs::path backup() const { return root_ / ".claude" / "settings.json.bak-beacon"; }

 private:
  fs::path root_;
};

// Creates missing parent folders first, so a case can seed the file into a home with no settings
// folder; binary mode keeps bytes such as NUL exactly as given.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// nullopt when the file cannot be opened, which the tests use to mean the file (usually the
// backup) does not exist.
std::optional<std::string> read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Marker for InstallCase::written meaning the file must still equal its starting content; its
// leading control byte appears in none of the expected texts.
constexpr const char* kUnchanged = "\x01unchanged";

struct InstallCase {
  const char* name;
  std::optional<std::string> start;  // nullopt: neither the folder nor the file exists
  std::optional<std::string> error;  // nullopt: success
  std::string written;               // the file afterwards; kUnchanged: as it started
  // The backup's content afterwards; nullopt: no backup file exists.
  std::optional<std::string> backup;
};

class Install : public testing::TestWithParam<InstallCase> {};

TEST_P(Install, WritesFileAndBackup) {
  const InstallCase& c = GetParam();
  TempHome t;
  if (c.start) write(t.settings(), *c.start);

  EXPECT_EQ(install_hook(t.home()), c.error);
  // With kUnchanged the file is compared with its seed; otherwise it must match the expected text
  // exactly.
  EXPECT_EQ(read(t.settings()), c.written == kUnchanged ? c.start : c.written);
  EXPECT_EQ(read(t.backup()), c.backup);
  // Nothing but the file and its backup is left behind.
  for (const auto& entry : fs::directory_iterator(t.settings().parent_path())) {
    EXPECT_TRUE(entry.path() == t.settings() || entry.path() == t.backup()) << entry.path();
  }
}

// A Stop entry whose command merely mentions the hook address counts as already installed: the
// install keeps it verbatim and adds only the missing Notification hook.
const std::string kStopWithAddress =
    R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"curl http://127.0.0.1:47821/x"}]}]}})";

// Cases are named after their name field, so a failure reads as
// Files/Install.WritesFileAndBackup/<name>. An empty or whitespace-only file is treated as empty,
// and its original bytes become the backup. Text that fails to parse (a trailing comma, a byte
// order mark, NUL then junk, non-UTF-8) gets an error and no backup. UnsortedFourSpaces shows the
// rewrite: keys are sorted, the indent is two spaces, a duplicate key keeps its last value, 1e2
// prints as 100.0, and an empty Notification list is filled.
INSTANTIATE_TEST_SUITE_P(
    Files, Install,
    testing::Values(
        InstallCase{"NoFolderNoFile", std::nullopt, std::nullopt, kHooksOnly, std::nullopt},
        InstallCase{"EmptyFile", "", std::nullopt, kHooksOnly, ""},
        InstallCase{"WhiteSpaceOnly", " \n\t\u00A0", std::nullopt, kHooksOnly, " \n\t\u00A0"},
        InstallCase{"ArrayRoot", "[1]", "settings.json должен быть объектом", kUnchanged, "[1]"},
        InstallCase{"HooksArray", R"({"hooks":[]})", "поле hooks имеет неожиданный формат",
                    kUnchanged, R"({"hooks":[]})"},
        InstallCase{"HooksNull", R"({"hooks":null})", "поле hooks имеет неожиданный формат",
                    kUnchanged, R"({"hooks":null})"},
        InstallCase{"StopObject", R"({"hooks":{"Stop":{}}})", "hooks имеет неожиданный формат",
                    kUnchanged, R"({"hooks":{"Stop":{}}})"},
        // Stop gains an entry in memory before Notification fails: still nothing is written.
        InstallCase{"NotificationString", R"({"hooks":{"Notification":"x"}})",
                    "hooks имеет неожиданный формат", kUnchanged,
                    R"({"hooks":{"Notification":"x"}})"},
        InstallCase{"TrailingComma", "{\"a\": 1,}",
                    "settings.json Claude Code повреждён — не трогаю его", kUnchanged,
                    std::nullopt},
        InstallCase{"ByteOrderMark", "\xEF\xBB\xBF{}",
                    "settings.json Claude Code повреждён — не трогаю его", kUnchanged,
                    std::nullopt},
        // The JSON reader alone would stop at the NUL byte and take {"z":1}.
        InstallCase{"NulThenJunk", "{\"z\":1}\0junk"s,
                    "settings.json Claude Code повреждён — не трогаю его", kUnchanged,
                    std::nullopt},
        InstallCase{"HooksOfAnEarlierVersion", kHooksOfEarlierVersion, std::nullopt,
                    kHooksOfEarlierVersion, kHooksOfEarlierVersion},
        InstallCase{"NotUtf8", "{\"name\": \"caf\xE9\"}",
                    "settings.json Claude Code не в кодировке UTF-8 — не трогаю его", kUnchanged,
                    std::nullopt},
        InstallCase{"StopHoldsAddress", kStopWithAddress, std::nullopt, R"({
  "hooks": {
    "Notification": [
      {
        "hooks": [
          {
            "command": "curl -s -m 2 --noproxy '*' -X POST \"http://127.0.0.1:47821/notify?src=claude&event=notification\" --data-binary @- >/dev/null 2>&1 || true",
            "type": "command"
          }
        ]
      }
    ],
    "Stop": [
      {
        "hooks": [
          {
            "command": "curl http://127.0.0.1:47821/x",
            "type": "command"
          }
        ]
      }
    ]
  }
})",
                    kStopWithAddress},
        InstallCase{"UnsortedFourSpaces", R"({
    "zeta": 1,
    "alpha": {"b": [1, 2.5, 1e2, -7], "a": true, "dup": 1, "dup": 2},
    "hooks": {"Notification": [], "Stop": [{"matcher": "", "hooks": [{"command": "x 127.0.0.1:47821"}]}]},
    "empty": {"o": {}, "a": []}
})",
                    std::nullopt, R"({
  "alpha": {
    "a": true,
    "b": [
      1,
      2.5,
      100.0,
      -7
    ],
    "dup": 2
  },
  "empty": {
    "a": [],
    "o": {}
  },
  "hooks": {
    "Notification": [
      {
        "hooks": [
          {
            "command": "curl -s -m 2 --noproxy '*' -X POST \"http://127.0.0.1:47821/notify?src=claude&event=notification\" --data-binary @- >/dev/null 2>&1 || true",
            "type": "command"
          }
        ]
      }
    ],
    "Stop": [
      {
        "hooks": [
          {
            "command": "x 127.0.0.1:47821"
          }
        ],
        "matcher": ""
      }
    ]
  },
  "zeta": 1
})",
                    R"({
    "zeta": 1,
    "alpha": {"b": [1, 2.5, 1e2, -7], "a": true, "dup": 1, "dup": 2},
    "hooks": {"Notification": [], "Stop": [{"matcher": "", "hooks": [{"command": "x 127.0.0.1:47821"}]}]},
    "empty": {"o": {}, "a": []}
})"}),
    [](const testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

// The second run finds both hooks present and writes the same text, so the backup now holds the
// first install's output.
TEST(InstallAgain, AppendsNothingAndRefreshesTheBackup) {
  TempHome t;
  ASSERT_EQ(install_hook(t.home()), std::nullopt);
  EXPECT_EQ(install_hook(t.home()), std::nullopt);
  EXPECT_EQ(read(t.settings()), kHooksOnly);
  EXPECT_EQ(read(t.backup()), kHooksOnly);
}

TEST(InstallNesting, DeeperThan128LevelsCountsAsBroken) {
  // nest(n) gives n-1 bracket pairs, so with the root object the depth is n: nest(128) is exactly
  // the allowed depth, nest(129) one level too deep and treated as unparsable.
  const auto nest = [](int levels) {
    return std::string(levels - 1, '[') + std::string(levels - 1, ']');
  };
  TempHome ok;
  write(ok.settings(), R"({"x":)" + nest(128) + "}");  // the root object is the first level
  EXPECT_EQ(install_hook(ok.home()), std::nullopt);

  TempHome deep;
  const std::string text = R"({"x":)" + nest(129) + "}";
  write(deep.settings(), text);
  EXPECT_EQ(install_hook(deep.home()), "settings.json Claude Code повреждён — не трогаю его");
  EXPECT_EQ(read(deep.settings()), text);
  EXPECT_EQ(read(deep.backup()), std::nullopt);
}

// A missing home gives a fixed message; system failures come back as the system's text followed by
// " (os error N)".
TEST(InstallFailures, ReportTheSystemError) {
  EXPECT_EQ(install_hook(std::nullopt), "Не нашёл папку пользователя");

  TempHome file_in_the_way;
  write(file_in_the_way.home() / ".claude", "not a folder");
  const auto folder_error = install_hook(file_in_the_way.home());
  ASSERT_TRUE(folder_error);
  // A file named .claude where the folder belongs must fail the install; either of two error
  // numbers is accepted.
  EXPECT_TRUE(folder_error->ends_with(" (os error 17)") ||
              folder_error->ends_with(" (os error 20)"))
      << *folder_error;

  TempHome folder_in_the_way;
  fs::create_directories(folder_in_the_way.settings());
  // A folder at the settings path is reported and left in place.
  EXPECT_EQ(install_hook(folder_in_the_way.home()), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(folder_in_the_way.settings()));
}

// The link is relative and resolves against .claude. When the target is missing, the install
// creates it, and there is no backup because there was nothing to copy.
TEST(InstallThroughLink, KeepsTheLinkAndWritesItsTarget) {
  // The target exists, or does not yet (a dotfiles folder not populated yet).
  for (const bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "existing target" : "missing target");
    TempHome t;
    fs::create_directories(t.home() / "dotfiles");
    if (target_exists) write(t.home() / "dotfiles" / "claude.json", "{}");
    fs::create_directories(t.settings().parent_path());
    fs::create_symlink("../dotfiles/claude.json", t.settings());
    ASSERT_EQ(install_hook(t.home()), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(t.settings()));
    EXPECT_EQ(read(t.home() / "dotfiles" / "claude.json"), kHooksOnly);
    EXPECT_EQ(read(t.backup()), target_exists ? std::optional<std::string>("{}") : std::nullopt);
  }
}

// A hard link into a dotfiles folder stays one file with the new content.
TEST(InstallThroughHardLink, WritesTheSameFile) {
  TempHome t;
  write(t.home() / "dotfiles" / "claude.json", "{}");
  fs::create_directories(t.settings().parent_path());
  fs::create_hard_link(t.home() / "dotfiles" / "claude.json", t.settings());
  ASSERT_EQ(install_hook(t.home()), std::nullopt);
  EXPECT_EQ(read(t.home() / "dotfiles" / "claude.json"), kHooksOnly);
  // A count of two afterwards shows the content went into the shared file, not into a new file put
  // in place of the settings path.
  EXPECT_EQ(fs::hard_link_count(t.settings()), 2u);
  EXPECT_EQ(read(t.backup()), "{}");
}

// A pipe where the file should be would hold the install button, and the status check,
// until something wrote to it.
TEST(InstallOverPipe, RefusesWithoutWaiting) {
  TempHome t;
  fs::create_directories(t.settings().parent_path());
  // A FIFO at the settings path: opening it for reading would block until a writer appeared, so
  // both calls must notice it and return at once.
  ASSERT_EQ(::mkfifo(t.settings().c_str(), 0600), 0);
  EXPECT_FALSE(hook_status(t.home()));
  // The install fails with the system's invalid-argument message, leaving the pipe in place and
  // writing no backup.
  EXPECT_EQ(install_hook(t.home()), "Invalid argument (os error 22)");
  EXPECT_EQ(fs::status(t.settings()).type(), fs::file_type::fifo);
  EXPECT_FALSE(fs::exists(t.backup()));
}

// The status check searches the file's text for the hook address, so a mention in a note or in
// non-JSON text counts as connected. A truncated port or invalid UTF-8 does not count. A missing
// home, a missing file or a folder at the path also count as not connected.
TEST(HookStatus, LooksForTheAddressAnywhere) {
  struct Case {
    std::optional<std::string> file;
    bool connected;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"{}", false},
      {R"({"hooks":{"Stop":[{"hooks":[{"command":"curl 127.0.0.1:47821"}]}]}})", true},
      {R"({"note": "see 127.0.0.1:47821 later"})", true},
      {"not json at all 127.0.0.1:47821", true},
      {"{\"x\": \"\xFF 127.0.0.1:47821\"}", false},
      {R"({"note": "127.0.0.1:4782"})", false},
  };
  for (const Case& c : cases) {
    TempHome t;
    if (c.file) write(t.settings(), *c.file);
    EXPECT_EQ(hook_status(t.home()), c.connected) << c.file.value_or("(no file)");
  }
  EXPECT_FALSE(hook_status(std::nullopt));
  TempHome folder;
  fs::create_directories(folder.settings());
  EXPECT_FALSE(hook_status(folder.home()));

  TempHome installed;
  ASSERT_EQ(install_hook(installed.home()), std::nullopt);
  EXPECT_TRUE(hook_status(installed.home()));
}

// The hook command posts standard input to the local notify endpoint with a two-second limit,
// bypassing proxies, discarding output and exiting successfully through || true; no home gives no
// settings path.
TEST(HookCommandLine, PostsStandardInputToNotify) {
  EXPECT_EQ(
      vb::hook_command_line("stop"),
      R"(curl -s -m 2 --noproxy '*' -X POST "http://127.0.0.1:47821/notify?src=claude&event=stop" --data-binary @- >/dev/null 2>&1 || true)");
  EXPECT_EQ(vb::claude_settings_path(fs::path("/home/u")),
            fs::path("/home/u/.claude/settings.json"));
  EXPECT_EQ(vb::claude_settings_path(std::nullopt), std::nullopt);
}

}  // namespace

// The user's settings can hold keys in their `env` member: the backup takes the original's
// mode, owner and group, also over an older backup that was readable by everyone.
TEST(InstallBackup, IsNoMoreReadableThanTheOriginal) {
  struct Case {
    mode_t original;
    std::optional<mode_t> old_backup;
  };
  const bool root = ::geteuid() == 0;
  // Cases cover a private original, a group-readable one, an older world-readable backup that must
  // tighten to 0600, and an older private backup that takes the original's 0644.
  for (const Case& c :
       {Case{0600, std::nullopt}, Case{0640, std::nullopt}, Case{0600, 0644}, Case{0644, 0600}}) {
    SCOPED_TRACE(testing::Message() << std::oct << c.original);
    TempHome t;
    write(t.settings(), R"({"env":{"ANTHROPIC_API_KEY":"sk-secret"}})");
    ASSERT_EQ(::chmod(t.settings().c_str(), c.original), 0);
    // Only root may give the file another owner, so owner and group are checked only when running
    // as root.
    if (root) {
      ASSERT_EQ(::chown(t.settings().c_str(), 4242, 4343), 0);
    }
    if (c.old_backup) {
      write(t.backup(), "{}");
      ASSERT_EQ(::chmod(t.backup().c_str(), *c.old_backup), 0);
    }
    ASSERT_EQ(install_hook(t.home()), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(t.backup().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.original);
    if (root) {
      EXPECT_EQ(st.st_uid, 4242u);
      EXPECT_EQ(st.st_gid, 4343u);
    }
    EXPECT_EQ(read(t.backup()), R"({"env":{"ANTHROPIC_API_KEY":"sk-secret"}})");
  }
}
