// The two document-start scripts of the page bridge. The page-facing object lives in the
// page's own world; the only code that can reach the native message handler lives in a
// named world that foreign frames never get. They talk through DOM events with text details.
#pragma once

#include <string>

namespace vb::platform {

inline constexpr const char* kBridgeWorld = "varrow-bridge";
inline constexpr const char* kBridgeHandler = "varrow";

// Both scripts run again when a page rewrites its document (document.open), which keeps the
// globals but drops the listeners: they keep their state and attach their listeners anew.
std::string page_world_bridge_script(const std::string& key);
std::string bridge_world_script(const std::string& key);

}  // namespace vb::platform
