/*
 * Parses, prints and orders semantic versions. parse strips leading v's, then reads major, minor
 * and patch with read_number and expect_dot, followed by optional pre-release and build lists read
 * by read_identifiers. All of these advance one shared position and leave the first error text in
 * a shared string. compare_semver orders the three numbers first, then the pre-release lists, and
 * then the build lists.
 */
#include "core/semver.h"

#include <algorithm>
#include <limits>

namespace vb {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), is_digit);
}

// Control and non-ASCII bytes are shown as hex, so a newline reads '\x0a'.
std::string describe_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte >= 0x7F) {
    static const char* const kHex = "0123456789abcdef";
    return std::string("'\\x") + kHex[byte >> 4] + kHex[byte & 15] + "'";
  }
  return std::string("'") + c + "'";
}

// Reads one of the three numbers at `pos`; returns nullopt with the text in `error`.
std::optional<uint64_t> read_number(std::string_view text, std::size_t& pos, const char* what,
                                    std::string& error) {
  if (pos >= text.size()) {
    error = std::string("unexpected end of input while parsing ") + what;
    return std::nullopt;
  }
  if (!is_digit(text[pos])) {
    error = "unexpected character " + describe_char(text[pos]) + " while parsing " + what;
    return std::nullopt;
  }
  // A lone "0" is accepted, but "01" is not.
  if (text[pos] == '0' && pos + 1 < text.size() && is_digit(text[pos + 1])) {
    error = std::string("invalid leading zero in ") + what;
    return std::nullopt;
  }
  uint64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    const uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
    // Stops before value * 10 + digit could pass the uint64 maximum; "18446744073709551616" fails
    // at its last digit.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      error = std::string("value of ") + what + " exceeds u64::MAX";
      return std::nullopt;
    }
    value = value * 10 + digit;
    ++pos;
  }
  return value;
}

// Reads dot-separated identifiers up to `stop` (or the end); numeric pre-release
// identifiers may not have leading zeros, build identifiers may.
bool read_identifiers(std::string_view text, std::size_t& pos, char stop, bool pre_release,
                      std::vector<std::string>& out, std::string& error) {
  const char* what = pre_release ? "pre-release identifier" : "build metadata";
  std::size_t start = pos;
  while (true) {
    // The build list passes '\0' as its stop, so a NUL byte ends the list and is then reported by
    // parse as an unexpected character.
    const bool at_end = pos >= text.size() || text[pos] == stop;
    if (at_end || text[pos] == '.') {
      std::string_view id = text.substr(start, pos - start);
      if (id.empty()) {
        error = std::string("empty identifier segment in ") + what;
        return false;
      }
      // Leading zeros are refused only in all-digit pre-release identifiers: "01" fails, while "0"
      // and "0a" pass.
      if (pre_release && is_numeric(id) && id.size() > 1 && id[0] == '0') {
        error = std::string("invalid leading zero in ") + what;
        return false;
      }
      out.emplace_back(id);
      if (at_end) return true;
      start = ++pos;
      continue;
    }
    if (!is_identifier_char(text[pos])) {
      error = "unexpected character " + describe_char(text[pos]) + " while parsing " + what;
      return false;
    }
    ++pos;
  }
}

bool expect_dot(std::string_view text, std::size_t& pos, const char* after, std::string& error) {
  if (pos >= text.size()) {
    error = std::string("unexpected end of input while parsing ") + after;
    return false;
  }
  if (text[pos] != '.') {
    error = "unexpected character " + describe_char(text[pos]) + " after " + after;
    return false;
  }
  ++pos;
  return true;
}

std::optional<SemVer> parse(std::string_view text, std::string& error) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  if (text.empty()) {
    error = "empty string, expected a semver version";
    return std::nullopt;
  }
  SemVer v;
  std::size_t pos = 0;
  const auto major = read_number(text, pos, "major version number", error);
  if (!major || !expect_dot(text, pos, "major version number", error)) return std::nullopt;
  const auto minor = read_number(text, pos, "minor version number", error);
  if (!minor || !expect_dot(text, pos, "minor version number", error)) return std::nullopt;
  const auto patch = read_number(text, pos, "patch version number", error);
  if (!patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  // Example: "1.2.3-rc.1+b.05" gives pre {"rc", "1"} and build {"b", "05"}.
  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    if (!read_identifiers(text, pos, '+', true, v.pre, error)) return std::nullopt;
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    if (!read_identifiers(text, pos, '\0', false, v.build, error)) return std::nullopt;
  }
  if (pos < text.size()) {
    error = "unexpected character " + describe_char(text[pos]) + " after patch version number";
    return std::nullopt;
  }
  return v;
}

int compare_numeric_text(std::string_view a, std::string_view b) {
  // Leading zeros (allowed in build metadata) do not change the value.
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // After the zeros are stripped, the longer digit string is the larger value, so "10" beats "9"
  // without any conversion that could overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Identifier lists compared dot by dot: numeric ones numerically and below alphanumeric
// ones, alphanumeric ones in ASCII order, a longer list above its own prefix.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool a_num = is_numeric(a[i]);
    const bool b_num = is_numeric(b[i]);
    int c = 0;
    if (a_num && b_num) {
      c = compare_numeric_text(a[i], b[i]);
      // Equal values written differently ("01", "1") still differ as texts.
      if (c == 0) c = a[i].compare(b[i]);
    } else if (a_num != b_num) {
      c = a_num ? -1 : 1;
    } else {
      c = a[i].compare(b[i]);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // Example: "alpha" is below "alpha.1".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int compare_number(uint64_t a, uint64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// The error text is written only on failure and only when a place for it is given.
std::optional<SemVer> parse_semver(std::string_view text, std::string* error) {
  std::string message;
  auto v = parse(text, message);
  if (!v && error) *error = std::move(message);
  return v;
}

std::string semver_text(const SemVer& v) {
  std::string out =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  // An empty list adds neither its lead character nor anything else.
  const auto append = [&out](char lead, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    out += lead;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) out += '.';
      out += ids[i];
    }
  };
  append('-', v.pre);
  append('+', v.build);
  return out;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (int c = compare_number(a.major, b.major)) return c;
  if (int c = compare_number(a.minor, b.minor)) return c;
  if (int c = compare_number(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre)) return c;
  // Build metadata breaks any remaining tie, so versions that differ only in build metadata do not
  // compare equal.
  return compare_identifiers(a.build, b.build);
}

}  // namespace vb
