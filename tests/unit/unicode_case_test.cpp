#include "core/unicode_case.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

TEST(UnicodeCase, FullLowerCaseMapping) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"DESKTOP.INI", "desktop.ini"},
      {"Отчёт.PDF", "отчёт.pdf"},
      {"ÉTÉ.PART", "été.part"},
      {"\u0130", "i\u0307"},  // capital I with dot above: two characters
      {"ΣΑΣ", "σας"},
      {"\u212A", "k"},  // the Kelvin sign
      {"", ""},
      {"already lower", "already lower"},
  };
  for (const Case& c : cases) EXPECT_EQ(vb::lower_case(c.in), c.out) << c.in;
}

TEST(UnicodeCase, TheSameUnderATurkishLocale) {
  // Under tr_TR a locale-aware mapping would turn "I" into a dotless ı and miss ".partial".
  const std::string before = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "tr_TR.UTF-8");  // may not be installed; the mapping must not care
  EXPECT_EQ(vb::lower_case("FILE.PARTIAL"), "file.partial");
  std::setlocale(LC_ALL, before.c_str());
}
