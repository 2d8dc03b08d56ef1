// When the background update checks run.
#pragma once

#include <chrono>
#include <functional>

namespace vb {

inline constexpr std::chrono::seconds UPDATE_FIRST_WAIT{15};
inline constexpr std::chrono::seconds UPDATE_CHECK_PERIOD{1800};

// The pace of the schedule thread (run_update_schedule): waits UPDATE_FIRST_WAIT, then forever runs
// one check to its end and waits UPDATE_CHECK_PERIOD, so the period runs from the end of one check
// to the start of the next and two checks never overlap. Returns only if `sleep` or `check` throws.
void pace_update_checks(const std::function<void(std::chrono::seconds)>& sleep,
                        const std::function<void()>& check);

}  // namespace vb
