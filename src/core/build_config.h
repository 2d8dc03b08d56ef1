// Values chosen when the program is built (CMake cache: VB_VERSION, VB_UPDATE_BASE,
// VB_MINISIGN_PUBKEY, VB_BUNDLE_KIND). They are defined in one generated source,
// build_config.cpp, so that a build with other values compiles that file alone.
#pragma once

namespace vb::build {
extern const char* const kVersion;
extern const char* const kUpdateBase;
extern const char* const kUpdateHost;
extern const char* const kMinisignPublicKey;
// "" unless the build was packaged as an installer of a known kind (e.g. "deb").
extern const char* const kBundleKind;
}  // namespace vb::build
