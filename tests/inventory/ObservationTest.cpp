#include "inventory/Observation.h"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

Observation observation(std::string source, std::size_t line, std::string name) {
    return Observation{std::move(name), std::move(source), line, {}, "", std::nullopt};
}

TEST(ObservationTest, IdJoinsPathLineAndName) {
    EXPECT_EQ(observation("/work/app/.env", 3, "API_TOKEN").id(), "/work/app/.env:3:API_TOKEN");
    EXPECT_EQ(observation("/a:b/.env", 12045, "X").id(), "/a:b/.env:12045:X");
    // Linux paths are bytes; the identity keeps them unchanged.
    EXPECT_EQ(observation("/tmp/\xFF/.env", 1, "A").id(), "/tmp/\xFF/.env:1:A");
}

TEST(ObservationTest, SameNameOnTwoLinesHasTwoIdentities) {
    const auto first = observation("/work/app/.env", 3, "API_TOKEN");
    const auto second = observation("/work/app/.env", 30, "API_TOKEN");
    EXPECT_NE(first.id(), second.id());
    EXPECT_NE(observation("/work/app/.env", 1, "A").id(),
              observation("/work/app/.envrc", 1, "A").id());
}

TEST(ObservationTest, RisksKeepInsertionOrderWithoutDuplicates) {
    auto item = observation("/work/app/.env", 1, "VITE_TOKEN");
    EXPECT_FALSE(item.hasRisk(Risk::plaintext));
    item.addRisk(Risk::publicSecret);
    item.addRisk(Risk::plaintext);
    item.addRisk(Risk::tracked);
    item.addRisk(Risk::publicSecret);
    item.addRisk(Risk::permissions);
    item.addRisk(Risk::plaintext);
    EXPECT_EQ(item.risks, (std::vector<Risk>{Risk::publicSecret, Risk::plaintext, Risk::tracked,
                                             Risk::permissions}));
    EXPECT_TRUE(item.hasRisk(Risk::permissions));
    EXPECT_FALSE(item.hasRisk(Risk::secretAlias));
}

} // namespace
} // namespace korvanta
