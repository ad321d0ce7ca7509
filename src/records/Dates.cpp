#include "records/Dates.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace korvanta {
namespace {

// 2001-01-01T00:00:00Z in Unix seconds.
constexpr double kReferenceEpoch = 978307200.0;

} // namespace

double referenceSeconds(Timestamp time) {
    const auto unix = std::chrono::duration<double>(time.time_since_epoch()).count();
    return unix - kReferenceEpoch;
}

Timestamp fromReferenceSeconds(double seconds) {
    const std::chrono::duration<double> unix(seconds + kReferenceEpoch);
    return Timestamp(std::chrono::duration_cast<Timestamp::duration>(unix));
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
