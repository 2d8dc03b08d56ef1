// The installation of a new program on a real file system, in folders of the test's own: a
// package the kernel would refuse, or whose libraries or symbols this system lacks, writes
// nothing that stays; a write cut short or a start that fails leaves the previous program in place
// and nothing beside it or in the temporary folder, whichever way the file system let the previous
// program be kept; a previous program that cannot be put back is said.
#include "platform/self_update.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "core/name_template.h"
#include "core/os_error.h"
#include "core/update_package.h"
#include "platform/linux/program_swap.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// This test program: an ELF executable of the machine it runs on.
const std::string& this_program() {
  static const std::string bytes = read_all("/proc/self/exe");
  return bytes;
}

// This program with the first `from` (a text of its dynamic string table) changed to `to`, of
// the same length.
std::string with_replaced(const std::string& from, const std::string& to) {
  std::string bytes = this_program();
  const auto at = bytes.find(from + '\0');
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(from.size(), to.size());
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

// This program with its interpreter (PT_INTERP) renamed to a file that does not exist.
std::string without_interpreter() {
  std::string bytes = this_program();
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, bytes.data() + eh.e_phoff + i * eh.e_phentsize, sizeof ph);
    if (ph.p_type != PT_INTERP) continue;
    const std::size_t length = std::strlen(bytes.data() + ph.p_offset);
    bytes.replace(ph.p_offset, length, std::string("/nonexistent/ld.so").append(length, 'x'), 0,
                  length);
    return bytes;
  }
  ADD_FAILURE() << "no PT_INTERP";
  return bytes;
}

// The file system calls of the swap, each the system's own unless the test gives the errno
// value it fails with: as on a file system without the exchange or without hard links.
class Calls : public vb::platform::SwapCalls {
 public:
  int exchange_error = 0;
  int link_error = 0;
  int rename_in_error = 0;  // the staged program renamed over the executable
  int put_back_error = 0;   // the previous program renamed back, after a failed start
  bool started = false;     // set when the start is tried

  int exchange(const std::string& a, const std::string& b) override {
    return exchange_error ? exchange_error : SwapCalls::exchange(a, b);
  }
  int link(const std::string& from, const std::string& to) override {
    return link_error ? link_error : SwapCalls::link(from, to);
  }
  int rename(const std::string& from, const std::string& to) override {
    const int error = started ? put_back_error : rename_in_error;
    return error ? error : SwapCalls::rename(from, to);
  }
};

// A start the kernel refuses whatever the program: one argument longer than it takes.
const std::string kTooLong(200000, 'x');

class SelfUpdate : public testing::Test {
 protected:
  // One temporary folder for the whole run: the system's is read once per process.
  static void SetUpTestSuite() {
    char root[] = "/tmp/vb-self-update-XXXXXX";
    root_ = ::mkdtemp(root);
    fs::create_directory(root_ / "tmp");
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  void SetUp() override {
    app_ = root_ / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directory(app_);
    running_.executable = app_ / "varrow-beacon";
    running_.args = {running_.executable.string()};
    running_.product_name = "Varrow Beacon";
    running_.package_name = "varrow-beacon";
    std::ofstream(running_.executable, std::ios::binary) << kOld;
    fs::permissions(running_.executable, fs::perms(0755));
    struct stat st {};
    ::stat(running_.executable.c_str(), &st);
    old_inode_ = st.st_ino;
  }

  // Installs `package` with the given calls; `at_start` looks at the folder when the start is
  // tried.
  std::string install_with(
      const std::string& package, Calls& calls, const std::function<void()>& at_start = [] {}) {
    return vb::platform::install_program(
        package, false, "0.2.0", running_,
        [&] {
          ++clean_ups_;
          calls.started = true;
          at_start();
        },
        [this] { ++restores_; }, calls);
  }

  // Installs `package`; the previous program must be in place afterwards, alone in its
  // folder, and the temporary folder empty.
  std::string install(const std::string& package, bool zip = false) {
    const std::string error = vb::platform::install_program(
        package, zip, "0.2.0", running_, [this] { ++clean_ups_; }, [this] { ++restores_; });
    expect_previous_alone();
    return error;
  }

  void expect_previous_alone() {
    EXPECT_TRUE(read_all(running_.executable) == kOld) << "the previous program is not in place";
    EXPECT_EQ(names_in(app_), std::set<std::string>{"varrow-beacon"});
    EXPECT_EQ(names_in(root_ / "tmp"), std::set<std::string>{});
  }

  // The one name beside the executable, which must fill `name_template`.
  fs::path beside(const std::string& name_template) {
    std::set<std::string> names = names_in(app_);
    names.erase("varrow-beacon");
    EXPECT_EQ(names.size(), 1u);
    if (names.size() != 1) return {};
    EXPECT_TRUE(vb::fills_name_template(*names.begin(), name_template)) << *names.begin();
    return app_ / *names.begin();
  }

  static inline fs::path root_;
  static constexpr const char* kOld = "the previous program\n";
  fs::path app_;
  vb::platform::RunningProgram running_;
  ino_t old_inode_ = 0;
  int clean_ups_ = 0;
  int restores_ = 0;
};

TEST_F(SelfUpdate, AProgramForAnotherMachineIsRefusedBeforeAnythingIsWritten) {
  std::string aarch64 = this_program();
  aarch64[18] = char(EM_AARCH64 & 0xff);
  aarch64[19] = char(EM_AARCH64 >> 8);
  std::string i386 = this_program();
  i386[EI_CLASS] = ELFCLASS32;
  for (const std::string& package : {aarch64, i386,
                                     std::string("\x7f"
                                                 "ELF",
                                                 4)}) {
    EXPECT_EQ(install(package), vb::kInvalidPackageText);
  }
  EXPECT_EQ(clean_ups_, 0);
}

TEST_F(SelfUpdate, AnArchiveWithoutAProgramIsRefusedBeforeAnythingIsWritten) {
  // An empty ZIP archive: the end-of-central-directory record alone.
  const std::string empty_zip("PK\x05\x06" + std::string(18, '\0'), 22);
  EXPECT_EQ(install(empty_zip, true), vb::kNoBinaryInArchiveText);
  EXPECT_EQ(clean_ups_, 0);
}

TEST_F(SelfUpdate, AWriteCutShortRemovesWhatWasWritten) {
  // The disk "fills" 64 KiB into any file: writes then fail with EFBIG.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const std::string error = install(this_program());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(error, vb::os_error_text(EFBIG));
  EXPECT_EQ(clean_ups_, 0);
}

// The loader of the new program is asked before it takes the executable's name: what it
// lacks is named, and the running program is never taken down for it.
TEST_F(SelfUpdate, AProgramThatCannotLoadHereIsRefusedBeforeItTakesTheName) {
  struct Case {
    const char* name;
    std::string program;
    std::string refusal;
  };
  const Case cases[] = {
      {"its interpreter missing", without_interpreter(), vb::os_error_text(ENOENT)},
      {"a library missing", with_replaced("libzip.so.4", "libvbmis.so"),
       "libvbmis.so => not found"},
      {"a symbol version missing", with_replaced("GLIBC_2.34", "GLIBC_2.99"),
       "version `GLIBC_2.99' not found (required by varrow-beacon)"},
      // A program whose library, found through the library path it will start with, binds a
      // function that no library defines (tests/platform/fixtures).
      {"a symbol no library defines", read_all(fs::path(VB_LOADER_FIXTURES) / "vb_loader_program"),
       "undefined symbol: vb_gone_at_load"},
  };
  ::setenv("LD_LIBRARY_PATH", VB_LOADER_FIXTURES "/undefined", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = install(c.program);
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_EQ(error.find(".update-"), std::string::npos) << error;
  }
  ::unsetenv("LD_LIBRARY_PATH");
  EXPECT_EQ(clean_ups_, 0);
  EXPECT_EQ(restores_, 0);
}

// However the file system let the previous program be kept while the new one had its name,
// a start the kernel refuses puts it back: the same file where it can be, else its copy.
TEST_F(SelfUpdate, AStartThatFailsGivesWayToThePreviousProgramHoweverItWasKept) {
  struct Case {
    const char* name;
    int exchange_error;
    int link_error;
    std::string kept_as;  // the name template of the previous program's place meanwhile
    bool same_file;       // the very file, not a copy
  };
  const Case cases[] = {
      {"exchanged with the staged one", 0, 0, ".varrow-beacon.update-XXXXXX", true},
      {"no exchange: a hard link", EINVAL, 0, ".varrow-beacon.previous-XXXXXX", true},
      {"no exchange call: a hard link", ENOSYS, 0, ".varrow-beacon.previous-XXXXXX", true},
      {"no exchange, no links: a copy", EINVAL, EPERM, ".varrow-beacon.previous-XXXXXX", false},
  };
  running_.args.push_back(kTooLong);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    calls.exchange_error = c.exchange_error;
    calls.link_error = c.link_error;
    const std::string error = install_with(this_program(), calls, [&] {
      EXPECT_TRUE(read_all(running_.executable) == this_program()) << "the new one has the name";
      const fs::path kept = beside(c.kept_as);
      EXPECT_EQ(read_all(kept), kOld);
      struct stat st {};
      ASSERT_EQ(::stat(kept.c_str(), &st), 0);
      EXPECT_EQ(st.st_ino == old_inode_, c.same_file);
      EXPECT_EQ(st.st_mode & 07777, 0755u);
    });
    EXPECT_EQ(error, vb::os_error_text(E2BIG));
    expect_previous_alone();
    struct stat st {};
    ::stat(running_.executable.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    old_inode_ = st.st_ino;
  }
  EXPECT_EQ(clean_ups_, 4);
  EXPECT_EQ(restores_, 4);
}

// When the previous program cannot be put back the user must learn that the program file may
// not start and where the previous one is; that one is not removed.
TEST_F(SelfUpdate, APutBackThatFailsIsSaidAndKeepsThePreviousProgram) {
  struct Case {
    const char* name;
    int exchange_error;
    int link_error;
    std::string kept_as;
  };
  const Case cases[] = {
      {"exchanged", 0, 0, ".varrow-beacon.update-XXXXXX"},
      {"copied", EINVAL, EPERM, ".varrow-beacon.previous-XXXXXX"},
  };
  running_.args.push_back(kTooLong);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    calls.exchange_error = c.exchange_error;
    calls.link_error = c.link_error;
    calls.put_back_error = EACCES;
    const std::string error = install_with(this_program(), calls);
    const fs::path kept = beside(c.kept_as);
    EXPECT_EQ(error, vb::os_error_text(E2BIG) + "; the previous program could not be put back (" +
                         vb::os_error_text(EACCES) + "): " + running_.executable.string() +
                         " is the new one, which may not start; the previous one is " +
                         kept.string());
    EXPECT_EQ(read_all(kept), kOld);
    EXPECT_TRUE(read_all(running_.executable) == this_program());
    EXPECT_EQ(names_in(root_ / "tmp"), std::set<std::string>{});
    // As it was, for the next case.
    fs::rename(kept, running_.executable);
  }
  EXPECT_EQ(restores_, 2);
}

// A swap that fails leaves everything as it was, and the program is not taken down.
TEST_F(SelfUpdate, ASwapThatFailsChangesNothing) {
  struct Case {
    const char* name;
    int exchange_error;
    int rename_in_error;
  };
  const Case cases[] = {
      {"the exchange refused", EACCES, 0},
      {"no exchange, the rename refused", EINVAL, EBUSY},
      {"no exchange, no links, the rename refused", EINVAL, EBUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    calls.exchange_error = c.exchange_error;
    calls.rename_in_error = c.rename_in_error;
    calls.link_error = &c == &cases[2] ? EPERM : 0;
    EXPECT_EQ(install_with(this_program(), calls),
              vb::os_error_text(c.rename_in_error ? c.rename_in_error : c.exchange_error));
    expect_previous_alone();
  }
  EXPECT_EQ(clean_ups_, 0);
}

TEST_F(SelfUpdate, TheProgramFolderIsCheckedWithAFileThatIsRemovedAgain) {
  EXPECT_EQ(vb::platform::check_program_folder(running_), std::nullopt);
  expect_previous_alone();
  running_.executable = app_ / "gone" / "varrow-beacon";
  EXPECT_EQ(vb::platform::check_program_folder(running_), vb::os_error_text(ENOENT));
}

}  // namespace
