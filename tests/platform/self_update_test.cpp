// The installation of a new program on a real file system, in folders of the test's own: a
// package the kernel would refuse writes nothing, and a write cut short or a start that fails
// leaves the previous program in place and nothing beside it or in the temporary folder.
#include "platform/self_update.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "core/os_error.h"
#include "core/update_package.h"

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
  }

  // Installs `package`; the previous program must be in place afterwards, alone in its
  // folder, and the temporary folder empty.
  std::string install(const std::string& package, bool zip = false) {
    const std::string error = vb::platform::install_program(
        package, zip, "0.2.0", running_, [this] { ++clean_ups_; }, [this] { ++restores_; });
    EXPECT_TRUE(read_all(running_.executable) == kOld) << "the previous program is not in place";
    EXPECT_EQ(names_in(app_), std::set<std::string>{"varrow-beacon"});
    EXPECT_EQ(names_in(root_ / "tmp"), std::set<std::string>{});
    return error;
  }

  static inline fs::path root_;
  static constexpr const char* kOld = "the previous program\n";
  fs::path app_;
  vb::platform::RunningProgram running_;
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

TEST_F(SelfUpdate, AProgramThatCannotStartGivesWayToThePreviousOne) {
  EXPECT_EQ(install(without_interpreter()), vb::os_error_text(ENOENT));
  EXPECT_EQ(clean_ups_, 1);
  EXPECT_EQ(restores_, 1);
}

}  // namespace
