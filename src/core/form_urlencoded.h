// Decoding of application/x-www-form-urlencoded text, as query strings carry it.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vb {

// One name or value: "+" becomes a space, then percent escapes are decoded (a "%" not
// followed by two hex digits stays as it is), then the bytes are read as UTF-8 with each
// ill-formed sequence replaced by U+FFFD.
std::string form_urlencoded_decode(std::string_view piece);

// The pairs of `query` (the text after "?", without it): split at "&", empty pieces
// skipped, each piece split at its first "=" (no "=" gives an empty value). A name that
// occurs again replaces the earlier value.
std::map<std::string, std::string> parse_form_urlencoded(std::string_view query);

}  // namespace vb
