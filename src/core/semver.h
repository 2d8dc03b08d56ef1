// Semantic Versioning 2.0.0 versions: the reader, the canonical writing and the order
// in which the updater decides whether an offered version is newer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, dot-separated in the text
  std::vector<std::string> build;  // build-metadata identifiers

  bool operator==(const SemVer&) const = default;
};

// SemVer 2.0.0 after removing leading letters 'v'; nullopt with the parser's text in *error.
std::optional<SemVer> parse_semver(std::string_view text, std::string* error = nullptr);

// The canonical form written back: MAJOR.MINOR.PATCH, then "-" and the pre-release
// identifiers, then "+" and the build metadata, where present.
std::string semver_text(const SemVer& v);

// <0, 0, >0: SemVer precedence, then build metadata as the last step, so that two versions
// differing only in build metadata are still ordered (no metadata ranks lowest).
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace vb
