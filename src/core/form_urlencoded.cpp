/*
 * Decodes form-urlencoded query text into a sorted map of UTF-8 names and values.
 */
#include "core/form_urlencoded.h"

#include "core/utf8_text.h"

namespace vb {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string form_urlencoded_decode(std::string_view piece) {
  std::string bytes;
  bytes.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < piece.size() && hex_value(piece[i + 1]) >= 0 &&
               hex_value(piece[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, which is 'A'.
      bytes += static_cast<char>(hex_value(piece[i + 1]) * 16 + hex_value(piece[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Escapes can form invalid UTF-8, which is repaired only after all bytes are joined.
  return utf8_lossy(bytes);
}

std::map<std::string, std::string> parse_form_urlencoded(std::string_view query) {
  std::map<std::string, std::string> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    // With no further "&" the rest is consumed and the loop ends.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    // "a=1&a=2" leaves a mapped to "2".
    pairs.insert_or_assign(form_urlencoded_decode(name), form_urlencoded_decode(value));
  }
  return pairs;
}

}  // namespace vb
