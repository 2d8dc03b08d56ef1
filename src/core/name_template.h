// File names made from a template whose last six characters, "XXXXXX", are drawn at random
// (as mkstemp and mkdtemp draw them), and recognised again later.
#pragma once

#include <string_view>

namespace vb {

// True when `name` is `name_template` with its last six characters replaced by ASCII letters
// or digits.
bool fills_name_template(std::string_view name, std::string_view name_template);

}  // namespace vb
