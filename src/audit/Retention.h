#pragma once

#include "records/Dates.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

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

// What a prune may remove: the events before `cutoff`, which is the retention period before
// the earlier of now and the newest event's time, so a clock set ahead does not expire what
// the real time would keep. With now more than a day before the newest event the clock is
// taken to be behind and nothing is removed (no cutoff).
struct RetentionWindow {
    std::optional<Timestamp> cutoff;
    bool clockBehind = false;
};

inline RetentionWindow retentionWindow(Timestamp now, std::optional<Timestamp> newest,
                                       std::int64_t days) {
    if (newest && now < *newest - std::chrono::hours(24)) {
        return {std::nullopt, true};
    }
    return {retentionCutoff(newest ? std::min(now, *newest) : now, days), false};
}

} // namespace korvanta
