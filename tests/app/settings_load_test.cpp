// Reading settings.json at start-up, in real folders: what is read, and what is set aside.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "app/app.h"
#include "core/settings.h"

namespace vb::app {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class SettingsLoad : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "vb-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    file_ = dir_ / "settings.json";
    broken_ = dir_ / "settings.json.broken";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_, file_, broken_;
};

TEST_F(SettingsLoad, AValidFileIsReadAndLeftAsItIs) {
  const std::string text = R"({"style": "edge", "strength": 0.3, "autostart": false})";
  write_bytes(file_, text);
  Settings want;
  want.style = "edge";
  want.strength = 0.3;
  want.autostart = false;
  EXPECT_EQ(read_settings_file(file_), want);
  EXPECT_EQ(read_bytes(file_), text);
  EXPECT_FALSE(fs::exists(broken_));
}

TEST_F(SettingsLoad, NoFileGivesNothingAndWritesNothing) {
  EXPECT_EQ(read_settings_file(file_), std::nullopt);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SettingsLoad, NoFolderGivesNothingAndCreatesNothing) {
  const fs::path missing = dir_ / "app.quillet.beacon";
  EXPECT_EQ(read_settings_file(missing / "settings.json"), std::nullopt);
  EXPECT_FALSE(fs::exists(missing));
}

// A link to a file that is not there reads as no file: the defaults will be written through
// it, and nothing is moved.
TEST_F(SettingsLoad, ADanglingLinkIsNoFile) {
  write_bytes(broken_, "an older broken file");
  fs::create_symlink(dir_ / "elsewhere.json", file_);
  EXPECT_EQ(read_settings_file(file_), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(read_bytes(broken_), "an older broken file");
}

// A file where the configuration folder should be: nothing can be read or moved, and the
// file is left alone.
TEST_F(SettingsLoad, AFileInTheFolderPlaceIsLeftAlone) {
  const fs::path not_a_folder = dir_ / "app.quillet.beacon";
  write_bytes(not_a_folder, "not a folder");
  EXPECT_EQ(read_settings_file(not_a_folder / "settings.json"), std::nullopt);
  EXPECT_EQ(read_bytes(not_a_folder), "not a folder");
  EXPECT_FALSE(fs::exists(dir_ / "app.quillet.beacon.broken"));
}

struct UnusableCase {
  const char* name;
  std::function<void(const fs::path& file)> make;
  bool older_broken_file = true;  // an older settings.json.broken is there to be replaced
};

void PrintTo(const UnusableCase& c, std::ostream* os) {
  *os << c.name;
}

class UnusableFile : public SettingsLoad, public testing::WithParamInterface<UnusableCase> {};

// Whatever stands at the file's name is moved whole to settings.json.broken, replacing an
// older one, so the defaults can be written there while the user's choices are kept.
TEST_P(UnusableFile, IsSetAsideAndGivesNothing) {
  if (GetParam().older_broken_file) write_bytes(broken_, "an older broken file");
  GetParam().make(file_);
  const auto kind = fs::symlink_status(file_).type();
  const std::string bytes = kind == fs::file_type::regular ? read_bytes(file_) : "";

  EXPECT_EQ(read_settings_file(file_), std::nullopt);

  EXPECT_FALSE(fs::exists(fs::symlink_status(file_)));
  ASSERT_EQ(fs::symlink_status(broken_).type(), kind);
  if (kind == fs::file_type::regular) {
    EXPECT_EQ(read_bytes(broken_), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnusableFile,
    testing::Values(
        UnusableCase{"not_json",
                     [](const fs::path& f) { write_bytes(f, "{\"style\": \"edge\","); }},
        UnusableCase{"not_utf8",
                     [](const fs::path& f) { write_bytes(f, "{\"style\": \"\xff\"}"); }},
        UnusableCase{"wrong_type",
                     [](const fs::path& f) { write_bytes(f, R"({"autostart": "yes"})"); }},
        UnusableCase{"empty", [](const fs::path& f) { write_bytes(f, ""); }},
        UnusableCase{"too_large",
                     [](const fs::path& f) {
                       write_bytes(f,
                                   "{\"style\": \"" + std::string(kSettingsFileLimit, 'a') + "\"}");
                     }},
        // A pipe is never opened for reading, which would wait for a writer.
        UnusableCase{"fifo", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }},
        // A folder cannot be renamed over a file, so only the first one is set aside.
        UnusableCase{"folder", [](const fs::path& f) { fs::create_directory(f); }, false}),
    [](const testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vb::app
