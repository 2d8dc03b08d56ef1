// UTF-8 checks and repairs for bytes that come from outside the program (request
// bodies, query strings, files written by other programs).
#pragma once

#include <string>
#include <string_view>

namespace vb {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF, no character cut at the end).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD: one replacement for
// each maximal ill-formed part, as the Unicode standard recommends.
std::string utf8_lossy(std::string_view bytes);

// Valid UTF-8 `text` without its leading and trailing white space, white space being every
// character with the Unicode White_Space property.
std::string_view trim_unicode_space(std::string_view text);

// True when the two texts are the same but for the letter case of ASCII letters (header
// names, host names).
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace vb
