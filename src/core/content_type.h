#pragma once

#include <string_view>

namespace vb {

// The content type the asset set serves a path with, chosen by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace vb
