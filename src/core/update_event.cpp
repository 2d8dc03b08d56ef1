/*
 * Turns an update payload into the compact JSON the pages receive, and decides which check
 * outcomes are worth sending to them.
 */
#include "core/update_event.h"

#include "core/json_text.h"

namespace vb {

std::string update_event_json(const UpdateEventPayload& payload) {
  return JsonObjectWriter()
      .add_string("state", payload.state)
      .add_string("version", payload.version)
      .finish();
}

std::optional<UpdateEventPayload> check_outcome_event(const CheckResult& result, bool manual) {
  switch (result.kind) {
    case CheckResult::kOffered:
      return UpdateEventPayload{"available", result.update.version};
    case CheckResult::kNoUpdate:
      // A background check that finds nothing or fails stays silent; only a manual check reports
      // none or its error text.
      if (manual) return UpdateEventPayload{"none", ""};
      break;
    case CheckResult::kFailed:
      if (manual) return UpdateEventPayload{"error", result.error};
      break;
  }
  return std::nullopt;
}

}  // namespace vb
