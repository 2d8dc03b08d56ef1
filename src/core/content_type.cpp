/*
 * Picks a content type by comparing the end of the path with a fixed table of seven extensions,
 * and the first match wins. The comparison is case-sensitive, so "INDEX.HTML" falls back to
 * application/octet-stream.
 */
#include "core/content_type.h"

#include <array>
#include <utility>

namespace vb {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace vb
