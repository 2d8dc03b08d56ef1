// How a failed file or system operation reads in a failure text: the operating system's
// message, then " (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace vb {

std::string os_error_text(const std::error_code& ec);

// The same for an errno value.
inline std::string os_error_text(int errno_value) {
  return os_error_text(std::error_code(errno_value, std::generic_category()));
}

}  // namespace vb
