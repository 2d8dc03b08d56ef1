// Start with the user's session: an XDG autostart entry named after the product.
#pragma once

#include <optional>

namespace vb::platform {

std::optional<bool> autostart_enabled();  // nullopt when it cannot be told
bool enable_autostart();
bool disable_autostart();
// Removes the temporary files that writes of the entry cut short by a kill left behind.
void remove_stale_autostart_temporaries();

}  // namespace vb::platform
