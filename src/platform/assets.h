// The asset set compiled into the program: the pages, the loader, the icon and the fonts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb::platform {

struct PackedAsset {
  const char* path;  // "/beacon.html"
  const unsigned char* data;
  std::size_t size;
};

// Defined in the source that the build generates from ui/.
const std::vector<PackedAsset>& packed_assets();

struct Asset {
  std::string bytes;
  std::string content_type;
};

// Looks a path up ("/fonts/x.woff2"; a query or fragment is ignored) and decompresses it.
std::optional<Asset> load_asset(std::string_view path);

}  // namespace vb::platform
