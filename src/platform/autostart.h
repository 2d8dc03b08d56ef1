// Start with the user's session: an XDG autostart entry named after the product, whose
// name each call is given.
#pragma once

#include <optional>
#include <string>

namespace vb::platform {

std::optional<bool> autostart_enabled(
    const std::string& product_name);  // nullopt when it cannot be told
bool enable_autostart(const std::string& product_name);
bool disable_autostart(const std::string& product_name);
// Removes the temporary files that writes of the entry cut short by a kill left behind.
void remove_stale_autostart_temporaries(const std::string& product_name);

}  // namespace vb::platform
