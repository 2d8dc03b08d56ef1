/*
 * Tests three pieces of update reporting through exact expected output: turning an update event
 * payload into compact JSON, deciding which check outcomes become events depending on whether a
 * person asked for the check, and the order of pauses and checks in the background schedule.
 */
#include "core/update_event.h"

#include <gtest/gtest.h>

#include "core/update_schedule.h"

namespace vb {
namespace {

TEST(UpdateEvent, CompactStateThenVersionWithJsonEscaping) {
  EXPECT_EQ(update_event_json({"available", "0.2.0"}),
            R"({"state":"available","version":"0.2.0"})");
  EXPECT_EQ(update_event_json({"none", ""}), R"({"state":"none","version":""})");
  EXPECT_EQ(update_event_json({"error", "a \"quoted\" \\ text\n\x01"}),
            R"({"state":"error","version":"a \"quoted\" \\ text\n\u0001"})");
}

// A manual check yields an event for each of the three outcomes, and a failure's text travels in
// the version field. A background check yields an event only for an offer and nullopt for the
// other two.
TEST(UpdateEvent, ManualChecksReportEveryOutcomeBackgroundChecksOnlyAnOffer) {
  CheckResult offered{CheckResult::kOffered, {"0.2.0-beta.1", "https://u/p", "sig"}, ""};
  CheckResult none{CheckResult::kNoUpdate, {}, ""};
  CheckResult failed{
      CheckResult::kFailed, {}, "Could not fetch a valid release JSON from the remote"};
  struct Case {
    const CheckResult& result;
    bool manual;
    std::optional<std::string> json;
  };
  const Case cases[] = {
      {offered, true, R"({"state":"available","version":"0.2.0-beta.1"})"},
      {offered, false, R"({"state":"available","version":"0.2.0-beta.1"})"},
      {none, true, R"({"state":"none","version":""})"},
      {none, false, std::nullopt},
      {failed, true,
       R"({"state":"error","version":"Could not fetch a valid release JSON from the remote"})"},
      {failed, false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto event = check_outcome_event(c.result, c.manual);
    // Mapping the event to an optional JSON string lets one EXPECT compare both whether an event
    // exists and what it holds.
    EXPECT_EQ(event ? std::optional(update_event_json(*event)) : std::nullopt, c.json);
  }
}

TEST(UpdateSchedule, FifteenSecondsFirstThenHalfAnHourAfterEachCheckEnds) {
  std::vector<std::string> steps;
  struct Stop {};
  // The pause callback throws Stop on the fifth recorded step to leave pace_update_checks from
  // inside its callbacks. The recorded steps then show the 15 second first pause and the 1800
  // second pause after each check.
  try {
    pace_update_checks(
        [&](std::chrono::seconds pause) {
          steps.push_back("sleep " + std::to_string(pause.count()));
          if (steps.size() >= 5) throw Stop{};
        },
        [&] { steps.push_back("check"); });
  } catch (Stop) {
  }
  EXPECT_EQ(steps,
            (std::vector<std::string>{"sleep 15", "check", "sleep 1800", "check", "sleep 1800"}));
}

}  // namespace
}  // namespace vb
