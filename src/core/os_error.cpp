/*
 * Formats an error code as its message and then its number.
 */
#include "core/os_error.h"

namespace vb {

std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace vb
