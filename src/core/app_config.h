// The program's identity and the fixed numbers that several parts share.
#pragma once

#include <cstdint>

#include "core/build_config.h"

namespace vb {

inline constexpr const char* kProductName = "Varrow Beacon";
using build::kVersion;
inline constexpr const char* kIdentifier = "app.quillet.beacon";
inline constexpr const char* kPackageName = "varrow-beacon";

// The operating system and architecture words of this build; the update feed names
// packages by them ("linux-x86_64").
inline constexpr const char* kTarget = "linux";
#if defined(__x86_64__)
inline constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr const char* kArch = "aarch64";
#elif defined(__i386__)
inline constexpr const char* kArch = "i686";
#elif defined(__arm__)
inline constexpr const char* kArch = "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr const char* kArch = "riscv64";
#else
#error "no update feed architecture word for this processor"
#endif

inline constexpr const char* kBeaconLabel = "beacon";
inline constexpr const char* kSettingsLabel = "settings";
inline constexpr int BEACON_WIDTH = 640;
inline constexpr int kBeaconHeight = 240;
inline constexpr int kSettingsWidth = 480;
inline constexpr int kSettingsHeight = 780;
inline constexpr const char* kSettingsTitle = "Varrow Beacon — настройки";

inline constexpr std::uint16_t HOOK_PORT = 47821;
inline constexpr const char* HOOK_ADDRESS = "127.0.0.1:47821";

}  // namespace vb
