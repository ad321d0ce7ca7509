#pragma once

#include <chrono>
#include <string>

namespace korvanta {

using Timestamp = std::chrono::system_clock::time_point;

// Seconds since 2001-01-01 00:00:00 UTC, with fraction: the stored form of dates.
double referenceSeconds(Timestamp time);
Timestamp fromReferenceSeconds(double seconds);

// ISO 8601 in UTC with whole seconds, e.g. "2026-12-15T11:48:30Z": the shown and exported form.
std::string iso8601(Timestamp time);

} // namespace korvanta
