/*
 * Tests the helpers around a downloaded package: recognising its kind from its first bytes, fixed
 * failure texts and HTTP status texts, the names of temporary files beside the program and how
 * they are recognised afterwards, and the quoting of arguments for NSIS installers and msiexec
 * command lines. Each test compares exact expected values, mostly from tables.
 */
#include "core/update_package.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/os_error.h"

namespace {

using vb::PackageKind;

// Builds a string from byte values, so NUL and bytes above 0x7F can be written without escape
// pitfalls in literals.
std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

// A kind is reported only when its whole signature is present. MZ alone is enough for NSIS but is
// case-sensitive, ELF needs all four magic bytes, ZIP needs PK and a recognised pair (or PK00
// followed by a full local header), and MSI needs all eight bytes. The cut-short rows show that
// one missing byte gives kNone.
TEST(UpdatePackage, KindByFirstBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    PackageKind kind;
  };
  const Case cases[] = {
      {"empty", "", PackageKind::kNone},
      {"one byte", "M", PackageKind::kNone},
      {"MZ alone", "MZ", PackageKind::kNsis},
      {"MZ and one byte", "MZ\x01", PackageKind::kNsis},
      {"PK alone", "PK", PackageKind::kNone},
      {"PK and one byte", "PK\x03", PackageKind::kNone},
      {"ELF of three bytes", bytes({0x7F, 0x45, 0x4C}), PackageKind::kNone},
      {"ELF", bytes({0x7F, 0x45, 0x4C, 0x46, 0x02, 0x01}), PackageKind::kElf},
      {"ELF magic only", bytes({0x7F, 0x45, 0x4C, 0x46}), PackageKind::kElf},
      {"ZIP local header", bytes({0x50, 0x4B, 0x03, 0x04, 0x14}), PackageKind::kZip},
      {"ZIP empty archive", bytes({0x50, 0x4B, 0x05, 0x06}), PackageKind::kZip},
      {"ZIP spanned", bytes({0x50, 0x4B, 0x07, 0x08}), PackageKind::kZip},
      {"ZIP PK00", bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}), PackageKind::kZip},
      {"PK00 cut short", bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}), PackageKind::kNone},
      {"PK other", bytes({0x50, 0x4B, 0x01, 0x02}), PackageKind::kNone},
      {"NSIS", "MZ\x90\x01\x03", PackageKind::kNsis},
      {"MSI", bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00}), PackageKind::kMsi},
      {"MSI cut short", bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}), PackageKind::kNone},
      {"text", "#!/bin/sh\n", PackageKind::kNone},
      {"lower-case mz", "mz\x90\x01", PackageKind::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(vb::package_kind(c.bytes), c.kind) << c.name;
}

TEST(UpdatePackage, Texts) {
  EXPECT_STREQ(vb::kInvalidPackageText, "invalid updater binary format");
  EXPECT_STREQ(vb::kNoBinaryInArchiveText,
               "binary for the current target not found in the archive");
  EXPECT_STREQ(vb::kNoInstallerAppText, "no application is associated with the installer");
  // Codes without a known reason phrase, such as 599, get the placeholder unknown status code
  // text.
  EXPECT_EQ(vb::download_status_text(404), "Download request failed with status: 404 Not Found");
  EXPECT_EQ(vb::download_status_text(503),
            "Download request failed with status: 503 Service Unavailable");
  EXPECT_EQ(vb::download_status_text(599),
            "Download request failed with status: 599 <unknown status code>");
  EXPECT_EQ(vb::os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(vb::os_error_text(ENOENT), "No such file or directory (os error 2)");
}

// A leftover name is a dot, the program name, update- or previous- after a further dot, and
// exactly six letters or digits; the template's own six X's count too. Five or seven characters, a
// dot or slash among them, a missing leading dot, another program's name or another suffix all
// make it something else.
TEST(UpdatePackage, ReplacementLeftoversBesideTheProgram) {
  EXPECT_EQ(vb::staged_program_template("varrow-beacon"), ".varrow-beacon.update-XXXXXX");
  EXPECT_EQ(vb::previous_program_template("varrow-beacon"), ".varrow-beacon.previous-XXXXXX");
  struct Case {
    const char* name;
    bool leftover;
  };
  const Case cases[] = {
      {".varrow-beacon.update-a1B2c3", true},
      {".varrow-beacon.previous-Zz09yY", true},
      {"varrow-beacon", false},
      {"varrow-beacon (deleted)", false},
      {".varrow-beacon.update-XXXXXX", true},
      {".varrow-beacon.update-a1B2c", false},
      {".varrow-beacon.update-a1B2c3d", false},
      {".varrow-beacon.update-a1B2c.", false},
      {".varrow-beacon.previous-../../", false},
      {"varrow-beacon.update-a1B2c3", false},
      {".other-program.update-a1B2c3", false},
      {".varrow-beacon.json.tmp-a1B2c3", false},
      {".varrow-beacon-old.previous-a1B2c3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vb::is_replacement_leftover(c.name, "varrow-beacon"), c.leftover) << c.name;
  }
}

// An empty argument, whitespace or a slash makes the argument get wrapped in quotes, but a
// backslash or a quote alone does not. Backslashes just before a quote are doubled and the quote
// is escaped, and a trailing backslash inside added quotes is doubled so it cannot escape the
// closing quote.
TEST(UpdatePackage, NsisEscaping) {
  struct Case {
    const char* arg;
    const char* escaped;
  };
  const Case cases[] = {
      {"--x=1", "--x=1"},
      {R"(C:\My Files\a)", R"("C:\My Files\a")"},
      {"", R"("")"},
      {"a/b", R"("a/b")"},
      {"tab\there", "\"tab\there\""},
      {R"(plain\path\)", R"(plain\path\)"},
      {R"(C:\My Files\)", R"("C:\My Files\\")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\"b)", R"(a\\\\\"b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(vb::nsis_escape(c.arg), c.escaped) << c.arg;
}

// A fixed prefix comes first, then each argument escaped and separated by spaces; with no
// arguments the prefix stands alone.
TEST(UpdatePackage, NsisParameters) {
  EXPECT_EQ(vb::nsis_parameters({}), "/P /UPDATE /R /ARGS");
  EXPECT_EQ(vb::nsis_parameters({R"(C:\My Files\a)"}), R"(/P /UPDATE /R /ARGS "C:\My Files\a")");
  EXPECT_EQ(vb::nsis_parameters({"--x=1", "b c"}), R"(/P /UPDATE /R /ARGS --x=1 "b c")");
}

// Every quote is doubled because the result sits inside the quoted LAUNCHAPPARGS value. An
// argument with a space is wrapped in doubled quotes. For a dash-led key=value argument only the
// part after the first = is wrapped, while an argument without a leading dash or without = is
// wrapped whole. An empty argument becomes four quotes.
TEST(UpdatePackage, MsiEscaping) {
  struct Case {
    const char* arg;
    const char* escaped;
  };
  const Case cases[] = {
      {"", R"("""")"},
      {"--x=1", "--x=1"},
      {"plain", "plain"},
      {"two words", R"(""two words"")"},
      {R"(say"hi)", R"(""say""""hi"")"},
      {"--name=a b", R"(--name=""a b"")"},
      {"-k=v=w x", R"(-k=""v=w x"")"},
      {"x=a b", R"(""x=a b"")"},
      {"-no equals", R"(""-no equals"")"},
  };
  for (const Case& c : cases) EXPECT_EQ(vb::msi_escape(c.arg), c.escaped) << c.arg;
}

// All arguments go into the single quoted LAUNCHAPPARGS value after the fixed install options.
// msiexec_path appends System32\msiexec.exe to the given Windows directory and falls back to the
// bare name for nullptr or a directory containing the byte 0xFF.
TEST(UpdatePackage, MsiParametersAndProgram) {
  EXPECT_EQ(vb::msi_parameters(R"(C:\Temp\Varrow Beacon-0.2.0-installer.msi)", {}),
            R"(/i "C:\Temp\Varrow Beacon-0.2.0-installer.msi" /passive /promptrestart )"
            R"(AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
  EXPECT_EQ(
      vb::msi_parameters("p.msi", {"--x=1", "a b"}),
      R"(/i "p.msi" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--x=1 ""a b""")");
  EXPECT_EQ(vb::msiexec_path(R"(C:\Windows)"), R"(C:\Windows\System32\msiexec.exe)");
  EXPECT_EQ(vb::msiexec_path(nullptr), "msiexec.exe");
  EXPECT_EQ(vb::msiexec_path("C:\\\xFF"), "msiexec.exe");
}

}  // namespace
