// Checks date-time texts of the form RFC 3339 fixes (2026-01-31T10:00:00Z,
// 2026-01-31T12:00:00.5+02:00).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vb {

// nullopt for a valid RFC 3339 date-time; otherwise the text naming what is wrong.
std::optional<std::string> rfc3339_error(std::string_view text);

}  // namespace vb
