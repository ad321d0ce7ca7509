#include "records/Dates.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace korvanta {
namespace {

// 2001-01-01T00:00:00Z in Unix seconds.
constexpr std::int64_t kReferenceEpoch = 978307200;

} // namespace

// Whole seconds and the fraction are converted apart, so that the fraction keeps the precision
// a double has near zero instead of near 10^18 nanoseconds.
double referenceSeconds(Timestamp time) {
    const auto since = time.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    const auto fraction = std::chrono::duration<double>(since - whole).count();
    return static_cast<double>(whole.count() - kReferenceEpoch) + fraction;
}

Timestamp fromReferenceSeconds(double seconds) {
    const double whole = std::floor(seconds);
    const auto fraction = std::chrono::duration<double>(seconds - whole);
    return Timestamp(std::chrono::seconds(static_cast<std::int64_t>(whole) + kReferenceEpoch) +
                     std::chrono::duration_cast<Timestamp::duration>(fraction));
}

std::string iso8601(Timestamp time) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(time);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(whole);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace korvanta
