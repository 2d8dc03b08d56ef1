// Installing an offered update: check again, announce it, download the package, verify it,
// and hand it to the platform to put in the running program's place.
#pragma once

#include <optional>
#include <string>

#include "core/update_event.h"
#include "core/update_feed.h"
#include "core/update_package.h"

namespace vb {

class UpdateInstallEnv {
 public:
  virtual ~UpdateInstallEnv() = default;
  virtual HttpResult get(const std::string& url, const HttpHeaders& headers) = 0;
  virtual void emit_update(const UpdateEventPayload& payload) = 0;
  // Whether the new program can be put where the running one is: nullopt, or the system's
  // text of what refused it.
  virtual std::optional<std::string> check_install_place() = 0;
  // Writes out a verified package of a kind this system can run and starts it in the
  // running program's place. Returns only when that failed, with the failure's text.
  virtual std::string install(std::string package, PackageKind kind,
                              const OfferedUpdate& update) = 0;
};

// nullopt when nothing newer is offered (the command answers null); otherwise the text the
// command rejects with. Nothing touches the disk before the package has verified, and nothing
// is downloaded for a place that cannot take the new program.
std::optional<std::string> install_update_flow(const UpdaterConfig& config,
                                               const std::string& public_key,
                                               UpdateInstallEnv& env);

}  // namespace vb
