// The `update` event that every page receives: what an update check found, or that an
// installation starts.
#pragma once

#include <optional>
#include <string>

#include "core/update_feed.h"

namespace vb {

inline constexpr const char* kUpdateEvent = "update";

struct UpdateEventPayload {
  std::string state;    // "available", "none", "error" or "installing"
  std::string version;  // the offered version, "" for none, the failure text for error
};

// The payload as the pages receive it: {"state":…,"version":…}, compact.
std::string update_event_json(const UpdateEventPayload& payload);

// What a finished check tells the pages: every outcome of a check the user asked for, only
// an offered update for a background check (nothing otherwise).
std::optional<UpdateEventPayload> check_outcome_event(const CheckResult& result, bool manual);

}  // namespace vb
