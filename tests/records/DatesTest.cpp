/*
 * Checks the conversion between Timestamp and seconds counted from 2001, and the ISO 8601 text
 * form.
 */
#include "records/Dates.h"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

TEST(Dates, ReferenceSecondsCountFromTheStartOf2001) {
    // 978307200 is the Unix time of 2001-01-01T00:00:00Z.
    EXPECT_EQ(referenceSeconds(Timestamp(std::chrono::seconds(978307200))), 0.0);
    EXPECT_EQ(iso8601(fromReferenceSeconds(0)), "2001-01-01T00:00:00Z");
    EXPECT_EQ(iso8601(fromReferenceSeconds(-1)), "2000-12-31T23:59:59Z");
}

TEST(Dates, FractionsSurviveTheRoundTrip) {
    // Equality is exact, although 819244800.000125 has no exact binary form; -0.75 covers times
    // before 2001.
    for (const double seconds : {788918400.25, 788918400.5, 1.125, -0.75, 819244800.000125}) {
        EXPECT_EQ(referenceSeconds(fromReferenceSeconds(seconds)), seconds) << seconds;
    }
}

TEST(Dates, Iso8601DropsTheFractionAndUsesUtc) {
    // 2026-12-15T11:48:30.999Z
    const Timestamp time = Timestamp(std::chrono::milliseconds(1797335310999));
    EXPECT_EQ(iso8601(time), "2026-12-15T11:48:30Z");
}

} // namespace
} // namespace korvanta
