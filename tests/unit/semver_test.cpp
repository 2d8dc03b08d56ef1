/*
 * Checks parse_semver, semver_text and compare_semver together. It tests that leading v's are
 * stripped, that texts write back in canonical form and that the parser's exact error messages
 * appear. It also checks a total order in which build metadata still separates versions that share
 * their precedence.
 */
#include "core/semver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Parses a text expected to be valid; on failure it records a test failure with the parser's
// message and returns a default SemVer so the caller can go on.
vb::SemVer v(const char* text) {
  std::string error;
  auto parsed = vb::parse_semver(text, &error);
  EXPECT_TRUE(parsed) << text << ": " << error;
  return parsed.value_or(vb::SemVer{});
}

TEST(SemVer, ReadsAndWritesBackCanonically) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // Any run of lowercase v's is dropped, so vv1.2.3 reads as 1.2.3; 18446744073709551615 is the
  // largest value a u64 holds and still parses as a major number.
  const Case cases[] = {
      {"0.1.1", "0.1.1"},
      {"v0.2.0", "0.2.0"},
      {"vv1.2.3", "1.2.3"},
      {"0.1.2-beta.1", "0.1.2-beta.1"},
      {"v1.0.0-rc.1+build.5", "1.0.0-rc.1+build.5"},
      {"1.0.0+001", "1.0.0+001"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"1.2.3-0.a-b.--", "1.2.3-0.a-b.--"},
  };
  for (const Case& c : cases) EXPECT_EQ(vb::semver_text(v(c.text)), c.canonical) << c.text;

  const vb::SemVer parsed = v("1.2.3-alpha.7+exp.sha");
  EXPECT_EQ(parsed.major, 1u);
  EXPECT_EQ(parsed.minor, 2u);
  EXPECT_EQ(parsed.patch, 3u);
  EXPECT_EQ(parsed.pre, (std::vector<std::string>{"alpha", "7"}));
  EXPECT_EQ(parsed.build, (std::vector<std::string>{"exp", "sha"}));
}

TEST(SemVer, RefusesWithTheParsersText) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Uppercase V is not stripped and fails as a character of the major number;
  // 18446744073709551616, one past the u64 maximum, overflows.
  const Case cases[] = {
      {"", "empty string, expected a semver version"},
      {"v", "empty string, expected a semver version"},
      {"1", "unexpected end of input while parsing major version number"},
      {"1.2", "unexpected end of input while parsing minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"V1.2.3", "unexpected character 'V' while parsing major version number"},
      {"1.x.3", "unexpected character 'x' while parsing minor version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3-a_b", "unexpected character '_' while parsing pre-release identifier"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(vb::parse_semver(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  EXPECT_FALSE(vb::parse_semver("1.2"));  // the text is optional
}

TEST(SemVer, OrderFollowsPrecedenceThenBuildMetadata) {
  // Each version is strictly below the next one.
  const char* ascending[] = {
      "0.1.1-alpha",   "0.1.1-alpha.1", "0.1.1-alpha.beta",
      "0.1.1-beta",    "0.1.1-beta.1",  "0.1.1-beta.2",
      "0.1.1-beta.11", "0.1.1-rc.1",    "0.1.1",
      "0.1.1+a",       "0.1.1+b",       "0.1.2-beta.1",
      "0.1.2",         "0.1.10",        "0.2.0",
      "1.0.0",
  };
  // Compares every ordered pair, each version with itself included, and reduces the result to its
  // sign, so compare_semver may return any negative or positive number.
  const std::size_t n = std::size(ascending);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      const int got = vb::compare_semver(v(ascending[i]), v(ascending[j]));
      EXPECT_EQ((got > 0) - (got < 0), expected) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVer, LeadingLetterVDoesNotChangeTheVersion) {
  EXPECT_EQ(vb::compare_semver(v("v0.1.1"), v("0.1.1")), 0);
  EXPECT_EQ(v("v0.1.1"), v("0.1.1"));
}

// Build metadata compares like pre-release identifiers: numeric ones by value (10 above 9),
// numeric ones below alphanumeric ones, and 01 differs from 1.
TEST(SemVer, BuildMetadataAloneMakesAVersionNewer) {
  EXPECT_GT(vb::compare_semver(v("0.1.1+2"), v("0.1.1")), 0);
  EXPECT_GT(vb::compare_semver(v("0.1.1+10"), v("0.1.1+9")), 0);
  EXPECT_LT(vb::compare_semver(v("0.1.1+9"), v("0.1.1+a")), 0);
  EXPECT_NE(vb::compare_semver(v("0.1.1+01"), v("0.1.1+1")), 0);
}

}  // namespace
