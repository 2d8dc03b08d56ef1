// The tray icon's image as a StatusNotifierItem carries it.
#pragma once

#include <gio/gio.h>

#include <string>

namespace vb::platform {

// One pixmap for IconPixmap (a floating a(iiay)): width, height and ARGB32 pixels in network
// byte order (straight alpha), row after row. nullptr, with a reason in *error, when `png`
// is not a readable 8-bit RGB(A) PNG image.
GVariant* icon_pixmaps_from_png(const std::string& png, std::string* error);

}  // namespace vb::platform
