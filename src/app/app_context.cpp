#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "core/app_config.h"
#include "core/semver.h"
#include "platform/paths.h"

namespace vb::app {

AppConfiguration build_app_context() {
  // The version must be a semantic version, written as the updater writes one back (the
  // feed's versions are compared with it); a build that breaks it must not start.
  const std::optional<SemVer> version = parse_semver(kVersion);
  if (!version || semver_text(*version) != kVersion) {
    std::fputs("Varrow Beacon не запустился: bad version\n", stderr);
    std::abort();
  }
  AppConfiguration ctx;
  ctx.beacon.label = kBeaconLabel;
  ctx.beacon.title = kProductName;
  ctx.beacon.page = "beacon.html";
  ctx.beacon.width = BEACON_WIDTH;
  ctx.beacon.height = kBeaconHeight;
  ctx.beacon.transparent = true;
  ctx.beacon.decorated = false;
  ctx.beacon.resizable = false;
  ctx.beacon.always_on_top = true;
  ctx.beacon.skip_taskbar = true;
  ctx.beacon.focus_on_map = false;
  ctx.beacon.autoplay = true;  // the timer's chime plays without a click
  ctx.beacon.host_commands = true;
  return ctx;
}

platform::HostSettings host_settings() {
  platform::HostSettings settings;
  settings.app_id = kIdentifier;
  settings.scheme = "varrow";
  settings.data_dir = platform::app_data_dir(kIdentifier).string();
  settings.cache_dir = platform::app_cache_dir(kIdentifier).string();
  // The settings window's page runs in the beacon's web process: a second one would cost
  // tens of MB for a window that is seldom open.
  settings.shared_process_window = kBeaconLabel;
  // A notice replaces the one before it on the beacon, so a flood of them never queues.
  settings.newest_only_events = {kNotifyEvent};
  return settings;
}

}  // namespace vb::app
