// Verification of update packages against the configured minisign public key (Ed25519
// over the package, or over its BLAKE2b-512 hash, plus the signed trusted comment).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vb {

// nullopt when the package verifies against the key (and the trusted comment's version:
// field, if any, names `offered_version`); otherwise the failure text for the pages.
// Both texts are the base64 of the whole minisign file (.pub, .minisig).
std::optional<std::string> verify_minisign(std::string_view package,
                                           std::string_view signature_base64,
                                           std::string_view public_key_base64,
                                           std::string_view offered_version);

}  // namespace vb
