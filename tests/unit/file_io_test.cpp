/*
 * Checks the whole-file reader and the atomic writer in a fresh temporary folder that each test
 * makes and then removes. The writer's result is falsy on success, so each EXPECT_FALSE or
 * ASSERT_FALSE on it asserts that the write worked. The reader returns an optional and reports a
 * failure through the error code it is given.
 */
#include "core/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

TEST_F(FileIo, ReadsWholeFilesAndReportsFailuresWithoutThrowing) {
  std::error_code ec;
  EXPECT_FALSE(vb::write_file_atomic(dir_ / "a", std::string(200000, 'x')));
  auto text = vb::read_file(dir_ / "a", ec);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 200000u);

  EXPECT_FALSE(vb::read_file(dir_ / "missing", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(vb::read_file(dir_, ec));
  EXPECT_EQ(ec, std::errc::is_a_directory);
}

TEST_F(FileIo, AtomicWriteKeepsModeFollowsLinksAndRespectsReadOnly) {
  const fs::path file = dir_ / "settings.json";
  ASSERT_FALSE(vb::write_file_atomic(file, "one"));
  ::chmod(file.c_str(), 0640);
  ASSERT_FALSE(vb::write_file_atomic(file, "two"));
  struct stat st {};
  ::stat(file.c_str(), &st);
  // The 0640 set before the second write survives it, so the replacement keeps the old file's
  // permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link is written through: the link stays, its target gets the bytes.
  const fs::path link = dir_ / "link.json";
  fs::create_symlink(file, link);
  ASSERT_FALSE(vb::write_file_atomic(link, "three"));
  EXPECT_TRUE(fs::is_symlink(link));
  std::error_code ec;
  EXPECT_EQ(*vb::read_file(file, ec), "three");

  // No temporary files are left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

  if (::geteuid() != 0) {  // root writes read-only files anyway
    ::chmod(file.c_str(), 0440);
    // With no write permission the write fails (truthy result) and the earlier content stays.
    EXPECT_TRUE(vb::write_file_atomic(file, "four"));
    EXPECT_EQ(*vb::read_file(file, ec), "three");
  }
}

}  // namespace
