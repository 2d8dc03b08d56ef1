/*
 * Carries an offered update from check to installation: the check runs again through env.get, the
 * pages hear installing, the install place is tested, then the package is downloaded, verified
 * with minisign against the public key and offered version, and dispatched by its kind.
 */
#include "core/update_install.h"

#include "core/minisign.h"

namespace vb {

std::optional<std::string> install_update_flow(const UpdaterConfig& config,
                                               const std::string& public_key,
                                               UpdateInstallEnv& env) {
  // The lambda adapts the environment's virtual get to the HttpGet function the check takes.
  const CheckResult check = check_for_update(
      config,
      [&env](const std::string& url, const HttpHeaders& headers) { return env.get(url, headers); });
  if (check.kind == CheckResult::kFailed) return check.error;
  if (check.kind == CheckResult::kNoUpdate) return std::nullopt;
  const OfferedUpdate& update = check.update;
  env.emit_update({"installing", update.version});
  // Said at once rather than after a download that could never be put in place.
  if (auto refused = env.check_install_place()) return refused;

  HttpResult download = env.get(update.url, {{"accept", "application/octet-stream"}});
  if (!download.sent) return download.error;
  if (download.status < 200 || download.status > 299) return download_status_text(download.status);
  if (!download.body_read) return download.error;
  std::string package = std::move(download.body);

  if (auto refused = verify_minisign(package, update.signature, public_key, update.version)) {
    return refused;
  }
  const PackageKind kind = package_kind(package);
  // Only ELF and ZIP packages reach env.install; Windows installer kinds and unrecognised bytes
  // end with fixed texts.
  switch (kind) {
    case PackageKind::kElf:
    case PackageKind::kZip:
      return env.install(std::move(package), kind, update);
    case PackageKind::kNsis:
    case PackageKind::kMsi:
      // Windows installers: nothing on this system can start them.
      return std::string(kNoInstallerAppText);
    case PackageKind::kNone:
      break;
  }
  return std::string(kInvalidPackageText);
}

}  // namespace vb
