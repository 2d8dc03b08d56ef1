// The update check: asks the update host's feed whether a newer version is offered and
// chooses this system's package from it. The HTTP request itself is handed in.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http_result.h"

namespace vb {

struct OfferedUpdate {
  std::string version;    // canonical text
  std::string url;        // download URL
  std::string signature;  // base64 text of the .minisig file
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // "<VB_UPDATE_BASE>/latest.json"
  std::string running_version;         // the program's own version
  std::string target = "linux";
  std::string arch;         // "x86_64", "aarch64"
  std::string bundle_kind;  // "" or e.g. "deb" (build-time VB_BUNDLE_KIND)
};

// The feed's keys for this system, most specific first: "linux-x86_64-deb" (only when the
// build records an installer kind), then "linux-x86_64".
std::vector<std::string> platform_keys(const UpdaterConfig& config);

struct CheckResult {
  enum Kind { kNoUpdate, kOffered, kFailed } kind = kNoUpdate;
  OfferedUpdate update;  // kOffered
  std::string error;     // kFailed: the failure text for the pages
};

// The whole check: endpoints in order, the accept header, 204/non-2xx/not-JSON rules,
// the feed document in both forms, the version comparison and the choice of platform key.
CheckResult check_for_update(const UpdaterConfig& config, const HttpGet& get);

// The text the start-up refuses a non-https endpoint with.
extern const char* const kInsecureEndpointText;
bool endpoint_is_secure(std::string_view url);

}  // namespace vb
