/*
 * Checks rfc3339_error, which returns nullopt for a valid RFC 3339 date-time and otherwise a
 * message naming the component or character that failed.
 */
#include "core/rfc3339.h"

#include <gtest/gtest.h>

namespace {

TEST(Rfc3339, AcceptsDateTimes) {
  // Lowercase t and z, a leap second on a leap day, nine fraction digits with an offset, and year
  // 0000 with offset −23:59 must all pass.
  for (const char* text : {"2026-01-31T10:00:00Z", "2026-01-31t10:00:00z", "2024-02-29T23:59:60Z",
                           "2026-01-31T10:00:00.123456789+02:00", "0000-01-01T00:00:00-23:59"}) {
    EXPECT_EQ(vb::rfc3339_error(text), std::nullopt) << text;
  }
}

TEST(Rfc3339, RefusesWithTheComponent) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A wrong separator, missing time or zone, or an offset without its colon is reported as a bad
  // character literal, not by component.
  const Case cases[] = {
      {"", "the 'year' component could not be parsed"},
      {"26-01-31T10:00:00Z", "the 'year' component could not be parsed"},
      {"2026-13-01T10:00:00Z", "the 'month' component is out of range"},
      {"2026-02-29T10:00:00Z", "the 'day' component is out of range"},
      {"2026-01-31 10:00:00Z", "a character literal was not valid"},
      {"2026-01-31", "a character literal was not valid"},
      {"2026-01-31T24:00:00Z", "the 'hour' component is out of range"},
      {"2026-01-31T10:00:00", "a character literal was not valid"},
      {"2026-01-31T10:00:00.Z", "the 'subsecond' component could not be parsed"},
      {"2026-01-31T10:00:00+0200", "a character literal was not valid"},
      {"2026-01-31T10:00:00Zx", "unexpected trailing characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(vb::rfc3339_error(c.text), c.error) << c.text;
}

}  // namespace
