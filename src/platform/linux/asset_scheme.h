// The embedded asset set as the web context sees it: the pages' own URL scheme, and the
// program's icon as every window's default icon.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace vb::platform {

// Serves the asset set under `scheme` to the views of `context`, as a secure origin that
// fetch() may reach.
void register_asset_scheme(WebKitWebContext* context, const std::string& scheme);

// /icon.png of the asset set as the default icon of every window; none when it cannot be read.
void set_default_window_icon();

}  // namespace vb::platform
