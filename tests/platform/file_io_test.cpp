#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "core/name_template.h"
#include "core/os_error.h"

namespace fs = std::filesystem;

namespace {

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vb-file-io-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST_F(FileIo, ReadsWholeFilesAndReportsFailuresWithoutThrowing) {
  std::error_code ec;
  EXPECT_FALSE(vb::platform::write_file_atomic(dir_ / "a", std::string(200000, 'x')));
  auto text = vb::platform::read_file(dir_ / "a", ec);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 200000u);

  EXPECT_FALSE(vb::platform::read_file(dir_ / "missing", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(vb::platform::read_file(dir_, ec));
  EXPECT_EQ(ec, std::errc::is_a_directory);
}

// Only regular files are read, never waiting on what stands at the path, and only up to the
// size the caller allows.
TEST_F(FileIo, ReadsOnlyRegularFilesOfAllowedSize) {
  constexpr std::size_t kLimit = 1 << 20;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::optional<std::size_t> size;  // nullopt: refused
    std::errc error = {};
  };
  const Case cases[] = {
      {"a file of the limit",
       [](const fs::path& p) {
         ASSERT_FALSE(vb::platform::write_file_atomic(p, std::string(kLimit, 'x')));
       },
       kLimit},
      {"a link to a file",
       [&](const fs::path& p) {
         ASSERT_FALSE(vb::platform::write_file_atomic(dir_ / "real", "{}"));
         fs::create_symlink(dir_ / "real", p);
       },
       2},
      {"one byte over the limit",
       [](const fs::path& p) {
         ASSERT_FALSE(vb::platform::write_file_atomic(p, std::string(kLimit + 1, 'x')));
       },
       std::nullopt, std::errc::file_too_large},
      // Opening a pipe with no writer would wait for ever.
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt,
       std::errc::invalid_argument},
      // A device that never ends.
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       std::nullopt, std::errc::invalid_argument},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }, std::nullopt,
       std::errc::no_such_file_or_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path path = dir_ / "settings.json";
    c.make(path);
    std::error_code ec;
    const auto text = vb::platform::read_file(path, ec, kLimit);
    EXPECT_EQ(text ? std::optional<std::size_t>(text->size()) : std::nullopt, c.size);
    if (!c.size) {
      EXPECT_EQ(ec, c.error) << ec.message();
    }
  }
}

TEST_F(FileIo, AtomicWriteKeepsModeFollowsLinksAndRespectsReadOnly) {
  const fs::path file = dir_ / "settings.json";
  ASSERT_FALSE(vb::platform::write_file_atomic(file, "one"));
  ::chmod(file.c_str(), 0640);
  ASSERT_FALSE(vb::platform::write_file_atomic(file, "two"));
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link is written through: the link stays, its target gets the bytes.
  const fs::path link = dir_ / "link.json";
  fs::create_symlink(file, link);
  ASSERT_FALSE(vb::platform::write_file_atomic(link, "three"));
  EXPECT_TRUE(fs::is_symlink(link));
  std::error_code ec;
  EXPECT_EQ(*vb::platform::read_file(file, ec), "three");

  // No temporary files are left beside it.
  EXPECT_EQ(entries(dir_), 2u);

  if (::geteuid() != 0) {  // root writes read-only files anyway
    ::chmod(file.c_str(), 0440);
    EXPECT_TRUE(vb::platform::write_file_atomic(file, "four"));
    EXPECT_EQ(*vb::platform::read_file(file, ec), "three");
  }
}

// What stands at the path before the write, and where the bytes must end up: the file the
// user keeps elsewhere stays the one that is written, with its owner.
TEST_F(FileIo, AtomicWriteKeepsLinksHardLinksAndOwners) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> make;  // makes dir/settings.json
    const char* written;                            // the file that must hold the bytes
  };
  const auto write_raw = [](const fs::path& p, const char* bytes) {
    ASSERT_FALSE(vb::platform::write_file_atomic(p, bytes));
  };
  const Case cases[] = {
      {"a plain file", [&](const fs::path& d) { write_raw(d / "settings.json", "old"); },
       "settings.json"},
      {"a link to a file",
       [&](const fs::path& d) {
         fs::create_directories(d / "dotfiles");
         write_raw(d / "dotfiles" / "real.json", "old");
         fs::create_symlink("dotfiles/real.json", d / "settings.json");
       },
       "dotfiles/real.json"},
      {"a link whose file does not exist yet",
       [](const fs::path& d) {
         fs::create_directories(d / "dotfiles");
         fs::create_symlink("dotfiles/real.json", d / "settings.json");
       },
       "dotfiles/real.json"},
      {"a chain of links, the last dangling",
       [](const fs::path& d) {
         fs::create_directories(d / "a");
         fs::create_directories(d / "dotfiles");
         fs::create_symlink("a/middle.json", d / "settings.json");
         fs::create_symlink("../dotfiles/real.json", d / "a" / "middle.json");
       },
       "dotfiles/real.json"},
      {"a hard link into another folder",
       [&](const fs::path& d) {
         fs::create_directories(d / "dotfiles");
         write_raw(d / "dotfiles" / "real.json", "old");
         fs::create_hard_link(d / "dotfiles" / "real.json", d / "settings.json");
       },
       "dotfiles/real.json"},
      {"a file of another owner",
       [&](const fs::path& d) {
         write_raw(d / "settings.json", "old");
         if (::geteuid() == 0) {  // others cannot give a file away
           ASSERT_EQ(::chown((d / "settings.json").c_str(), 4242, 4343), 0);
         }
       },
       "settings.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.make(dir_);
    const fs::path path = dir_ / "settings.json";
    const fs::file_type kind_before = fs::symlink_status(path).type();
    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;

    ASSERT_FALSE(vb::platform::write_file_atomic(path, "new"));

    EXPECT_EQ(fs::symlink_status(path).type(), kind_before);
    std::error_code ec;
    EXPECT_EQ(vb::platform::read_file(dir_ / c.written, ec), "new");
    EXPECT_EQ(vb::platform::read_file(path, ec), "new");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    if (existed) {
      EXPECT_EQ(after.st_nlink, before.st_nlink);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
    // No temporary file is left anywhere.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(FileIo, RemovesOnlyItsOwnStaleTemporaries) {
  const fs::path file = dir_ / "settings.json";
  ASSERT_FALSE(vb::platform::write_file_atomic(file, "{}"));
  const auto make = [&](const char* name, bool old) {
    ASSERT_FALSE(vb::platform::write_file_atomic(dir_ / name, "x"));
    if (old) {
      fs::last_write_time(dir_ / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
  };
  make("settings.json.tmp-AbC123", true);   // a write cut short an hour ago
  make("settings.json.tmp-XyZ789", false);  // a write that may be going on
  make("settings.json.tmp-AbC1234", true);  // not the pattern
  make("settings.json.tmp-AbC-23", true);   // not the pattern
  make("settings.json.broken", true);       // the user's old file
  make("other.json.tmp-AbC123", true);      // another file's
  make("notes.txt", true);
  fs::create_symlink("notes.txt", dir_ / "settings.json.tmp-Lnk123");  // not a file of ours
  vb::platform::remove_stale_temporaries(file);
  EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp-AbC123"));
  for (const char* kept : {"settings.json", "settings.json.tmp-XyZ789", "settings.json.tmp-AbC1234",
                           "settings.json.tmp-AbC-23", "settings.json.broken",
                           "other.json.tmp-AbC123", "notes.txt", "settings.json.tmp-Lnk123"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / kept))) << kept;
  }
  // A folder that does not exist is no error.
  vb::platform::remove_stale_temporaries(dir_ / "missing" / "settings.json");
}

// A new file never replaces what stands at its name, takes a free name where it may draw
// one, and leaves nothing when its writing fails.
TEST_F(FileIo, NewFilesTakeOnlyFreeNamesAndLeaveNothingBehind) {
  using vb::platform::NewName;
  using vb::platform::write_new_file;
  std::error_code ec;
  ASSERT_FALSE(vb::platform::write_file_atomic(dir_ / "taken", "theirs"));
  fs::create_symlink(dir_ / "nowhere", dir_ / "link");
  for (const char* name : {"taken", "link"}) {
    std::string path = (dir_ / name).string();
    EXPECT_EQ(write_new_file(path, NewName::kExact, "ours", 0644), std::errc::file_exists) << name;
  }
  EXPECT_EQ(vb::platform::read_file(dir_ / "taken", ec), "theirs");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

  std::string first = (dir_ / ".program.update-XXXXXX").string();
  std::string second = first;
  ASSERT_FALSE(write_new_file(first, NewName::kRandomEnd, "one", 0751));
  ASSERT_FALSE(write_new_file(second, NewName::kRandomEnd, "two", 0600));
  EXPECT_NE(first, second);
  for (const auto& [path, bytes, mode] :
       {std::tuple{first, "one", 0751u}, {second, "two", 0600u}}) {
    EXPECT_TRUE(
        vb::fills_name_template(fs::path(path).filename().string(), ".program.update-XXXXXX"))
        << path;
    EXPECT_EQ(vb::platform::read_file(path, ec), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  std::string no_template = (dir_ / "plain").string();
  EXPECT_EQ(write_new_file(no_template, NewName::kRandomEnd, "x", 0644),
            std::errc::invalid_argument);

  // The disk "fills" 4 KiB into the file.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::string cut = (dir_ / "cut-XXXXXX").string();
  const std::error_code cut_ec =
      write_new_file(cut, NewName::kRandomEnd, std::string(8192, 'x'), 0644);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(cut_ec, std::errc::file_too_large);
  EXPECT_EQ(entries(dir_), 4u);  // taken, link and the two new files
}

// Asked for no age, the sweep takes every file of its names, also one whose time lies ahead
// (FAT keeps times in steps of 2 s); asked for an age, only older ones.
TEST_F(FileIo, TheSweepTakesFilesOfItsNamesByAge) {
  const auto make = [&](const char* name, std::chrono::seconds age) {
    ASSERT_FALSE(vb::platform::write_file_atomic(dir_ / name, "x"));
    fs::last_write_time(dir_ / name, fs::file_time_type::clock::now() - age);
  };
  const auto ours = [](const std::string& name) { return name.rfind("ours-", 0) == 0; };
  make("ours-old", std::chrono::hours(1));
  make("ours-ahead", -std::chrono::seconds(2));
  make("theirs-old", std::chrono::hours(1));
  vb::platform::remove_files_named(dir_, ours, std::chrono::seconds(60));
  EXPECT_FALSE(fs::exists(dir_ / "ours-old"));
  EXPECT_TRUE(fs::exists(dir_ / "ours-ahead"));
  vb::platform::remove_files_named(dir_, ours, std::chrono::seconds(0));
  EXPECT_FALSE(fs::exists(dir_ / "ours-ahead"));
  EXPECT_TRUE(fs::exists(dir_ / "theirs-old"));
}

}  // namespace
