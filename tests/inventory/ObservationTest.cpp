#include "inventory/Observation.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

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
// Names at the edge of the in-place size, empty, with NUL and non-UTF-8 bytes survive copies,
// moves and assignments between the in-place and heap forms.
TEST(ObservationTest, NamesKeepTheirBytesInPlaceAndOnTheHeap) {
    const std::string cases[] = {"",
                                 "A",
                                 std::string(ObservedName::kInPlace, 'N'),
                                 std::string(ObservedName::kInPlace + 1, 'L'),
                                 std::string("NUL\0\xff", 5),
                                 std::string(4096, 'H')};
    for (const auto& text : cases) {
        SCOPED_TRACE(text.size());
        ObservedName name(text);
        EXPECT_EQ(name, text);
        EXPECT_EQ(name.size(), text.size());
        ObservedName copy = name;
        ObservedName moved = std::move(name);
        EXPECT_EQ(copy, text);
        EXPECT_EQ(moved, text);
        for (const auto& other : cases) {
            ObservedName target(other);
            target = copy;
            EXPECT_EQ(target, text);
            ObservedName source(other);
            target = std::move(source);
            EXPECT_EQ(target, other);
            EXPECT_EQ(std::string(target), other);
        }
    }
}

TEST(ObservationTest, FindingFingerprintIsHeldAsBytesAndWrittenAsHex) {
    const std::string hex = "00ff10a0" + std::string(56, 'c');
    const auto fingerprint = FindingFingerprint::fromHex(hex);
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(fingerprint->hex(), hex);
    EXPECT_EQ(fingerprint->bytes()[1], 0xff);
    EXPECT_EQ(FindingFingerprint::fromHex("00FF10A0" + std::string(56, 'C')), fingerprint);
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'),
                                   std::string(63, 'a') + "g", std::string(64, ' ')}) {
        EXPECT_FALSE(FindingFingerprint::fromHex(bad)) << bad;
    }
    EXPECT_TRUE(FindingFingerprint{}.empty());
    EXPECT_EQ(FindingFingerprint{}.hex(), "");
}

} // namespace korvanta
