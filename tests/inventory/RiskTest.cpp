#include "inventory/Risk.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace korvanta {
namespace {

// `all` names every risk once, in declaration order, and each has a title and guidance of its
// own; no text names a product of another platform.
TEST(RiskTest, EveryRiskHasDistinctTexts) {
    std::set<std::string_view> guidance;
    for (std::size_t index = 0; index < risks::all.size(); ++index) {
        const Risk risk = risks::all[index];
        EXPECT_EQ(static_cast<std::size_t>(risk), index);
        const std::string_view text = risks::guidance(risk);
        EXPECT_FALSE(risks::title(risk).empty()) << index;
        EXPECT_FALSE(text.empty()) << index;
        EXPECT_TRUE(guidance.insert(text).second) << text;
        for (const std::string_view foreign : {"Keychain", "macOS", "Finder"}) {
            EXPECT_EQ(text.find(foreign), std::string_view::npos) << text;
        }
    }
    EXPECT_EQ(risks::all.back(), Risk::secretAlias);
}

TEST(RiskTest, TitleIsTheIdentity) {
    std::set<std::string_view> titles;
    for (const auto risk : risks::all) {
        EXPECT_TRUE(titles.insert(risks::title(risk)).second);
        EXPECT_EQ(risks::fromTitle(risks::title(risk)), risk);
    }
    for (const std::string_view text :
         {"", "plaintext", "Plaintext Secret", "Plaintext secret ", "plaintextSecret",
          "Tracked by git", "Public secret name."}) {
        EXPECT_EQ(risks::fromTitle(text), std::nullopt) << text;
    }
}

} // namespace
} // namespace korvanta
