/*
 * Validates, repairs and trims UTF-8 around one shared step, sequence_length, which measures the
 * well-formed sequence at a position or reports how many bytes an ill-formed one covers.
 * Validation and lossy repair walk the input with it from the front. Trimming also uses it from
 * the back after finding where the last character starts, and decodes each candidate to test it
 * against the White_Space list. The case comparison stands apart and works on single bytes.
 */
#include "core/utf8_text.h"

#include <algorithm>
#include <cctype>

namespace vb {
namespace {

// Length of the well-formed sequence at the start of `s`; 0 when it is ill-formed, and
// then `*bad` is the number of bytes the replacement character stands for.
std::size_t sequence_length(std::string_view s, std::size_t* bad) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // `s` must not be empty, because byte(0) is read unchecked, and every caller loops only while
  // bytes remain.
  const unsigned char b0 = byte(0);
  *bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  // The narrowed second-byte ranges shut out overlong forms (E0, F0), surrogates (ED) and code
  // points above U+10FFFF (F4). Leads C0, C1 and F5 to FF, and stray continuation bytes, fail at
  // once with `*bad` at 1.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // `*bad` grows past each continuation byte that fits, so for E2 82 followed by the end it is 2,
  // and one U+FFFD replaces both bytes.
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return 0;
    const unsigned char b = byte(i);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    *bad = i + 1;
  }
  return need;
}

// Expects `len` from sequence_length, so the bytes are already known to be well-formed.
char32_t decode(std::string_view s, std::size_t len) {
  auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i]));
  };
  switch (len) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_length(bytes.substr(i), &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_length(bytes.substr(i), &bad);
    if (n == 0) {
      // One ill-formed byte grows into three here, so the reserved size is only a first guess:
      // "\xFF" becomes EF BF BD.
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t bad = 0;
  while (!text.empty()) {
    const std::size_t n = sequence_length(text, &bad);
    if (n == 0 || !is_white_space(decode(text, n))) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Step back to the start of the last character.
    std::size_t start = text.size() - 1;
    // At most three continuation bytes are stepped over. For U+3000 (E3 80 80) at the end, start
    // moves back two places to E3, and `last` is three bytes.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           text.size() - start < 4)
      --start;
    const std::string_view last = text.substr(start);
    const std::size_t n = sequence_length(last, &bad);
    // Unless one well-formed sequence covers exactly the bytes from `start`, the end is left as it
    // is.
    if (n != last.size() || !is_white_space(decode(last, n))) break;
    text.remove_suffix(n);
  }
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The casts keep bytes above 127 from reaching std::tolower as negative values, which it does
  // not accept.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace vb
