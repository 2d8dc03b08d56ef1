/*
 * Tells an absolute URL the updater can use from a broken one without a network library. Each
 * input is first cleaned of surrounding controls and blanks and of inner tabs and line breaks,
 * then its scheme is measured and lower-cased. Only the special schemes get their authority
 * checked for host and port, and any other absolute URL passes. Version text for feed URLs is
 * percent-encoded separately, byte by byte.
 */
#include "core/url_text.h"

#include <array>

namespace vb {

namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// URL parsers drop leading and trailing C0 controls and blanks, and every tab and line
// break inside.
std::string clean(std::string_view url) {
  std::size_t begin = 0, end = url.size();
  while (begin < end && static_cast<unsigned char>(url[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(url[end - 1]) <= 0x20) --end;
  std::string out;
  for (char c : url.substr(begin, end - begin)) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Length of the scheme before its ':' or 0 when there is none.
std::size_t scheme_length(std::string_view url) {
  if (url.empty() || !is_alpha(url[0])) return 0;
  std::size_t i = 1;
  while (i < url.size() && (is_alpha(url[i]) || is_digit(url[i]) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  return (i < url.size() && url[i] == ':') ? i : 0;
}

bool is_special(std::string_view scheme) {
  constexpr std::array<std::string_view, 6> kSpecial = {"http", "https", "ws",
                                                        "wss",  "ftp",   "file"};
  for (auto s : kSpecial) {
    if (scheme == s) return true;
  }
  return false;
}

bool is_forbidden_host_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte == 0x7F) return true;
  for (char f : std::string_view("#%/:<>?@[\\]^|")) {
    if (c == f) return true;
  }
  return false;
}

// After the user information is dropped, the authority is split into host and port. A bracketed
// host runs to its ']' and its port must follow after a ':'. Otherwise the first ':' splits them,
// so for "user@host:8080" the host is "host" and the port "8080".
std::optional<std::string> host_port_error(std::string_view authority, bool file) {
  // User information goes up to the last '@'.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return "invalid IPv6 address";
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty() && port.front() != ':') return "invalid IPv6 address";
    if (!port.empty()) port.remove_prefix(1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) {
    if (file) return std::nullopt;
    return "empty host";
  }
  if (host.front() != '[') {
    for (char c : host) {
      if (is_forbidden_host_char(c)) return "invalid domain character";
    }
  }
  if (!port.empty()) {
    // Each digit is checked against 65535 as it is added, so a long run of digits stops at once
    // and the value cannot overflow. "host:65536" fails, and "host:" with an empty port passes.
    unsigned long value = 0;
    for (char c : port) {
      if (!is_digit(c)) return "invalid port number";
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return "invalid port number";
    }
  }
  return std::nullopt;
}

}  // namespace

std::string url_scheme(std::string_view url) {
  const std::string text = clean(url);
  const std::size_t n = scheme_length(text);
  std::string scheme;
  for (std::size_t i = 0; i < n; ++i) scheme += lower(text[i]);
  return scheme;
}

std::optional<std::string> url_parse_error(std::string_view url) {
  const std::string text = clean(url);
  const std::size_t n = scheme_length(text);
  // Without a scheme ("example.com/x" or "//host") the text is relative, and there is no base to
  // resolve it against.
  if (n == 0) return "relative URL without a base";
  const std::string scheme = url_scheme(text);
  // Other schemes get no authority check, so "mailto:x" and "c:\dir" both count as parsed.
  if (!is_special(scheme)) return std::nullopt;

  // Special schemes carry an authority after any number of slashes or backslashes.
  std::size_t pos = n + 1;
  while (pos < text.size() && (text[pos] == '/' || text[pos] == '\\')) ++pos;
  std::size_t end = pos;
  while (end < text.size() && text[end] != '/' && text[end] != '\\' && text[end] != '?' &&
         text[end] != '#') {
    ++end;
  }
  return host_port_error(std::string_view(text).substr(pos, end - pos), scheme == "file");
}

std::string percent_encode_version(std::string_view text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Space and every other printable ASCII character but '+' are kept. Each other byte becomes
    // '%' and two upper-case hex digits, so '+' gives "%2B" and a byte 0xC3 gives "%C3".
    if (byte < 0x20 || byte >= 0x7F || c == '+') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vb
