#pragma once

#include "records/Dates.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace korvanta {

// Activity older than this many days never expires: a longer span would not fit the clock's
// range (a retention of 106,752 days or more overflows nanoseconds and could put the cut-off
// in the future, removing the whole log).
inline constexpr std::int64_t kLongestRetentionDays = 100000;

// The moment before which activity has expired, for a retention of `days` (at least 1).
inline Timestamp retentionCutoff(Timestamp now, std::int64_t days) {
    const std::int64_t kept = std::clamp<std::int64_t>(days, 1, kLongestRetentionDays);
    return now - std::chrono::hours(24) * kept;
}

} // namespace korvanta
