/*
 * Checks how equal values found in a scan are tied together without comparing the values again
 * later. A ValueGrouper turns each non-empty value into an id, and observe stores that id in the
 * observations it builds. From there applySharedValuePass uses the ids to add risks to
 * observations that share a secret's value, while ScanReport::valueGroups collects observations by
 * id. Ids can only be compared when they come from the same grouper, so observe runs a whole list
 * through one instance.
 */
#include "scanner/ValueGroups.h"

#include "inventory/Risk.h"
#include "scanner/ScanReport.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {
namespace {

using std::string_literals::operator""s;

TEST(ValueGrouper, EqualNonEmptyValuesShareAGroup) {
    ValueGrouper grouper;
    const auto first = grouper.group("abc");
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(grouper.group("other"), first);
    EXPECT_EQ(grouper.group("abc"), first);
    // A separate string with the same bytes must land in the same group, so the result depends on
    // content and not on where the text is stored.
    const std::string copy = "abc";
    EXPECT_EQ(grouper.group(copy), first);
}

TEST(ValueGrouper, EmptyValueHasNoGroup) {
    ValueGrouper grouper;
    EXPECT_EQ(grouper.group(""), std::nullopt);
    EXPECT_EQ(grouper.group(""), std::nullopt);
}

TEST(ValueGrouper, ValuesThatDifferInAnyByteGetDifferentGroups) {
    // At 200 bytes the value is longer than the 64- or 128-byte blocks of the SHA-2 hashes, so the
    // two cases built from it differ only far into the input or at its very start.
    const std::string longValue(200, 'k');
    const struct {
        const char* description;
        std::string left;
        std::string right;
    } cases[]{
        {"letter case", "abc", "ABC"},
        {"prefix", "abc", "abcd"},
        {"byte after a NUL", "a\0b"s, "a\0c"s},
        {"trailing NUL", "a"s, "a\0"s},
        {"last byte of a value longer than a hash block", longValue, longValue + "x"},
        {"first byte of a value longer than a hash block", longValue, "x" + longValue},
        {"trailing blank", "abc", "abc "},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        ValueGrouper grouper;
        const auto left = grouper.group(test.left);
        const auto right = grouper.group(test.right);
        // Both optionals are dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(left.has_value());
        ASSERT_TRUE(right.has_value());
        EXPECT_NE(*left, *right);
        // Asking again after the other value was added shows that a later value does not change an
        // earlier group.
        EXPECT_EQ(grouper.group(test.left), left);
        EXPECT_EQ(grouper.group(test.right), right);
    }
}

TEST(ValueGrouper, GroupsOfTwoGroupersAreUnrelated) {
    ValueGrouper first;
    ValueGrouper second;
    std::set<Uuid> firstIds;
    std::set<Uuid> secondIds;
    for (const std::string value : {"abc", "xyz", "hunter2", "a much longer value of many bytes"}) {
        firstIds.insert(*first.group(value));
        secondIds.insert(*second.group(value));
    }
    // Equal ids would collapse in the set, so a size of 4 proves that the four values got distinct
    // groups. Without it the check for overlap below would say less.
    EXPECT_EQ(firstIds.size(), 4u);
    EXPECT_EQ(secondIds.size(), 4u);
    for (const auto& id : firstIds) {
        EXPECT_FALSE(secondIds.contains(id)) << id.toString();
    }
}

// One input row for observe: name and risks are copied over as given, while the value goes only to
// the grouper and is not stored in the observation.
struct Entry {
    std::string name;
    std::string value;
    std::vector<Risk> risks;
};

// Observations as a scan would make them, grouped by one grouper in the given order.
std::vector<Observation> observe(const std::vector<Entry>& entries) {
    ValueGrouper grouper;
    std::vector<Observation> observations;
    std::size_t line = 0;
    for (const auto& entry : entries) {
        Observation observation;
        observation.name = entry.name;
        observation.file = std::make_shared<const ObservedFile>(ObservedFile{"/work/app/.env"});
        // Lines count from 1 and all entries share one path, so the line number keeps observations
        // apart even when their names match.
        observation.line = ++line;
        observation.risks = entry.risks;
        observation.valueGroup = grouper.group(entry.value);
        observations.push_back(observation);
    }
    return observations;
}

// Turns risks into text in the same order, so comparing two results also checks the order, and a
// mismatch prints titles.
std::vector<std::string_view> titles(const std::vector<Risk>& risks) {
    std::vector<std::string_view> result;
    for (Risk risk : risks) {
        result.push_back(risks::title(risk));
    }
    return result;
}

// Each row pairs entries with the full risk list expected for each one, by position. An
// observation changes only if its group holds a secret and it is not already marked as one: it
// gains secretAlias, and a client-exposed name such as VITE_ENDPOINT also gains publicSecret after
// it. In the last row, OTHER shares "abc" with API_TOKEN and becomes an alias, while ONE and
// VITE_ONE share "x" with no secret and stay unmarked.
TEST(SharedValuePass, MarksObservationsThatShareASecretsValue) {
    const std::vector<Risk> none;
    const std::vector<Risk> plain{Risk::plaintext};
    const std::vector<Risk> alias{Risk::secretAlias};
    const struct {
        const char* description;
        std::vector<Entry> entries;
        std::vector<std::vector<Risk>> expected;
    } cases[]{
        {"a harmless name with a secret's value",
         {{"API_TOKEN", "abc", plain}, {"OTHER", "abc", none}},
         {plain, alias}},
        {"the alias comes first in report order",
         {{"OTHER", "abc", none}, {"API_TOKEN", "abc", plain}},
         {alias, plain}},
        {"a client-exposed name with a secret's value",
         {{"VITE_ENDPOINT", "abc", none}, {"API_TOKEN", "abc", plain}},
         {{Risk::secretAlias, Risk::publicSecret}, plain}},
        {"harmless names sharing a value", {{"ONE", "x", none}, {"TWO", "x", none}}, {none, none}},
        {"a client-exposed name sharing a harmless value",
         {{"VITE_URL", "x", none}, {"ONE", "x", none}},
         {none, none}},
        {"two secret-like names with one value",
         {{"API_TOKEN", "abc", plain}, {"DB_PASSWORD", "abc", plain}},
         {plain, plain}},
        {"a secret alone in its group", {{"API_TOKEN", "abc", plain}}, {plain}},
        {"a secret with a value nobody else has",
         {{"API_TOKEN", "abc", plain}, {"OTHER", "abcd", none}, {"MORE", "ABC", none}},
         {plain, none, none}},
        {"empty values are never grouped",
         {{"API_TOKEN", "", plain}, {"OTHER", "", none}, {"VITE_URL", "", none}},
         {plain, none, none}},
        {"new risks come after the existing ones",
         {{"API_TOKEN", "abc", {Risk::plaintext, Risk::tracked}},
          {"NEXT_PUBLIC_URL", "abc", {Risk::tracked, Risk::permissions}}},
         {{Risk::plaintext, Risk::tracked},
          {Risk::tracked, Risk::permissions, Risk::secretAlias, Risk::publicSecret}}},
        {"a public secret is not marked twice",
         {{"NEXT_PUBLIC_API_KEY", "abc", {Risk::publicSecret, Risk::plaintext}},
          {"VITE_TOKEN", "abc", {Risk::publicSecret, Risk::plaintext, Risk::tracked}},
          {"OTHER", "abc", none}},
         {{Risk::publicSecret, Risk::plaintext},
          {Risk::publicSecret, Risk::plaintext, Risk::tracked},
          alias}},
        {"only the groups of secrets are touched",
         {{"API_TOKEN", "abc", plain},
          {"ONE", "x", none},
          {"VITE_ONE", "x", none},
          {"OTHER", "abc", none}},
         {plain, none, none, alias}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        std::vector<Observation> observations = observe(test.entries);
        // The pass edits observations in place, so a copy is needed to compare groups and ids
        // afterwards.
        const std::vector<Observation> before = observations;
        applySharedValuePass(observations);
        // The loop indexes test.expected by observation, so a difference in size must stop the
        // test first.
        ASSERT_EQ(observations.size(), test.expected.size());
        for (std::size_t i = 0; i < observations.size(); ++i) {
            EXPECT_EQ(titles({observations[i].risks.begin(), observations[i].risks.end()}),
                      titles(test.expected[i]))
                << observations[i].name;
            EXPECT_EQ(observations[i].valueGroup, before[i].valueGroup);
            // Adding risks must leave the id as it was, so an observation can still be recognised
            // after the pass.
            EXPECT_EQ(observations[i].id(), before[i].id());
        }
    }
}

// The values are a, empty, b, a, empty. That gives two groups, with positions 0 and 3 in one and 2
// in the other; positions 1 and 4 have no group and appear nowhere.
TEST(ScanReportValueGroups, ListsEveryGroupInReportOrder) {
    ScanReport report;
    report.observations = observe({{"A", "a", {}},
                                   {"EMPTY", "", {}},
                                   {"B", "b", {}},
                                   {"A_AGAIN", "a", {}},
                                   {"ALSO_EMPTY", "", {}}});
    const auto groups = report.valueGroups();
    ASSERT_EQ(groups.size(), 2u);
    const auto& observations = report.observations;
    const auto a = groups.find(*observations[0].valueGroup);
    const auto b = groups.find(*observations[2].valueGroup);
    ASSERT_NE(a, groups.end());
    ASSERT_NE(b, groups.end());
    // Members are pointers to the elements of report.observations, in report order. They stay
    // valid only while that vector is neither reallocated nor replaced.
    EXPECT_EQ(a->second, (std::vector<const Observation*>{&observations[0], &observations[3]}));
    EXPECT_EQ(b->second, std::vector<const Observation*>{&observations[2]});
}

TEST(ScanReportValueGroups, ThreeObservationsOfTwoValues) {
    ScanReport report;
    report.observations = observe({{"FIRST", "a", {}}, {"SECOND", "a", {}}, {"THIRD", "b", {}}});
    // Collecting sizes in a multiset keeps the check independent of the order in which the groups
    // are visited.
    std::multiset<std::size_t> sizes;
    for (const auto& [id, members] : report.valueGroups()) {
        sizes.insert(members.size());
        for (const Observation* member : members) {
            EXPECT_EQ(member->valueGroup, id);
        }
    }
    EXPECT_EQ(sizes, (std::multiset<std::size_t>{1, 2}));
}

TEST(ScanReportValueGroups, EmptyWithoutGroupedObservations) {
    ScanReport report;
    EXPECT_TRUE(report.valueGroups().empty());
    // A report with observations but no grouped ones must give the same empty result as a report
    // with none.
    report.observations = observe({{"EMPTY", "", {}}});
    EXPECT_TRUE(report.valueGroups().empty());
}

} // namespace
} // namespace korvanta
