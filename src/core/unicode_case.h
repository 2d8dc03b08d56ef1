// Unicode case mapping that does not depend on the user's locale.
#pragma once

#include <string>
#include <string_view>

namespace vb {

// Valid UTF-8 `text` lower-cased with the full Unicode lower-case mapping (one character
// may become several, a final capital sigma becomes ς), the same under every locale.
std::string lower_case(std::string_view text);

}  // namespace vb
