#include "core/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8Text, Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"Закончил задачу", true},
      {"\xF0\x9F\x94\x94", true},   // U+1F514
      {"\xD0", false},              // cut after the lead byte
      {"\xE2\x82", false},          // cut inside a three-byte character
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {std::string("a\0b", 3), true},  // NUL is a character like any other
  };
  for (const Case& c : cases) EXPECT_EQ(vb::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8Text, LossyKeepsValidTextAndMarksTheRest) {
  EXPECT_EQ(vb::utf8_lossy("Ждёт"), "Ждёт");
  EXPECT_EQ(vb::utf8_lossy("a\xFF"
                           "b"),
            "a\uFFFDb");
  EXPECT_EQ(vb::utf8_lossy("\xF0\x9F\x94"), "\uFFFD");
}

TEST(Utf8Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(vb::trim_unicode_space("  Hello \n"), "Hello");
  EXPECT_EQ(vb::trim_unicode_space("\u00A0\u3000a b\u2029\u0085"), "a b");
  EXPECT_EQ(vb::trim_unicode_space("\t\r\n "), "");
  EXPECT_EQ(vb::trim_unicode_space("\uFEFFx"), "\uFEFFx");  // a byte-order mark is no space
  EXPECT_EQ(vb::trim_unicode_space("ё"), "ё");
}
