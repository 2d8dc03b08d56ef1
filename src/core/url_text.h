// The small part of URL handling that the updater needs without a network library:
// telling a usable absolute URL from a broken one, and the scheme check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vb {

// nullopt when `url` parses as an absolute URL; otherwise the parser's text
// ("relative URL without a base", "empty host", "invalid port number", ...).
std::optional<std::string> url_parse_error(std::string_view url);

// The scheme in lower case ("https"), or "" when `url` has none.
std::string url_scheme(std::string_view url);

// Percent-encodes control characters, bytes above 127 and the plus sign; everything else
// is copied. Used for the running version where a feed URL asks for it.
std::string percent_encode_version(std::string_view text);

}  // namespace vb
