/*
 * Checks a date-time text field by field with a cursor. Each Reader call reads its field only if
 * no earlier call failed, so the first error is kept and later calls do nothing. The date and time
 * fields are read before the first error check; the fraction and the zone are read separately, and
 * any characters left at the end fail.
 */
#include "core/rfc3339.h"

namespace vb {

namespace {

struct Reader {
  explicit Reader(std::string_view t) : text(t) {}

  std::string_view text;
  std::size_t pos = 0;
  std::optional<std::string> error;

  // Reads exactly `digits` decimal digits as the named component within [low, high].
  int number(const char* component, int digits, int low, int high) {
    // Once an error is set, every later read returns 0 and leaves pos alone.
    if (error) return 0;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
      if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') {
        error = std::string("the '") + component + "' component could not be parsed";
        return 0;
      }
      value = value * 10 + (text[pos++] - '0');
    }
    // An out-of-range value is still returned and pos has moved past it; only the error marks it.
    if (value < low || value > high) {
      error = std::string("the '") + component + "' component is out of range";
    }
    return value;
  }

  void literal(std::string_view accepted) {
    if (error) return;
    if (pos < text.size() && accepted.find(text[pos]) != std::string_view::npos) {
      ++pos;
      return;
    }
    error = "a character literal was not valid";
  }
};

bool is_leap(int year) {
  // Example: 2024 and 2000 are leap years, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::string> rfc3339_error(std::string_view text) {
  Reader r{text};
  const int year = r.number("year", 4, 0, 9999);
  r.literal("-");
  const int month = r.number("month", 2, 1, 12);
  r.literal("-");
  const int day = r.number("day", 2, 1, 31);
  // Checked only without errors, so month is in 1..12 and indexes kDays safely; 2023-02-29 fails
  // here because 29 > 28.
  if (!r.error && day > days_in_month(year, month)) {
    return "the 'day' component is out of range";
  }
  // Only 'T' or 't' separates date and time; a space fails.
  r.literal("Tt");
  r.number("hour", 2, 0, 23);
  r.literal(":");
  r.number("minute", 2, 0, 59);
  r.literal(":");
  // 60 is a leap second.
  r.number("second", 2, 0, 60);
  if (r.error) return r.error;
  // The fraction may have any number of digits, but at least one; "10:00:00.Z" fails.
  if (r.pos < text.size() && text[r.pos] == '.') {
    ++r.pos;
    const std::size_t start = r.pos;
    while (r.pos < text.size() && text[r.pos] >= '0' && text[r.pos] <= '9') ++r.pos;
    if (r.pos == start) return "the 'subsecond' component could not be parsed";
  }
  if (r.pos < text.size() && (text[r.pos] == 'Z' || text[r.pos] == 'z')) {
    ++r.pos;
  } else {
    // Without Z, the offset must be a sign and then hh:mm, for example "+02:00".
    r.literal("+-");
    r.number("offset hour", 2, 0, 23);
    r.literal(":");
    r.number("offset minute", 2, 0, 59);
    if (r.error) return r.error;
  }
  if (r.pos != text.size()) return "unexpected trailing characters";
  return std::nullopt;
}

}  // namespace vb
