#include "records/GuardError.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvanta {
namespace {

using Kind = GuardError::Kind;

// The list of kinds names every enumerator once, in declaration order, and each kind has a
// sentence of its own that is what() too.
TEST(GuardErrorTest, EveryKindHasADistinctSentence) {
    std::set<std::string> sentences;
    for (std::size_t index = 0; index < GuardError::kinds.size(); ++index) {
        const Kind kind = GuardError::kinds[index];
        EXPECT_EQ(static_cast<std::size_t>(kind), index);
        const GuardError error =
            kind == Kind::keyring ? GuardError::keyring(-25300) : GuardError(kind);
        const std::string& text = error.description();
        EXPECT_EQ(error.kind(), kind);
        EXPECT_FALSE(text.empty()) << index;
        EXPECT_TRUE(text.ends_with('.')) << text;
        EXPECT_TRUE(sentences.insert(text).second) << text;
        EXPECT_STREQ(error.what(), text.c_str());
        EXPECT_EQ(error.reason(), "");
    }
    EXPECT_EQ(GuardError::kinds.back(), Kind::controlCharacter);
}

TEST(GuardErrorTest, ProjectMessageUsesTheEnDash) {
    const std::string text = GuardError(Kind::invalidProject).description();
    EXPECT_NE(text.find("1\u201380"), std::string::npos);
    EXPECT_EQ(text.find("1-80"), std::string::npos);
}

// The status number stays inside the program: the sentence is the same for every status, and
// the keyring's own words come apart from it as the reason.
TEST(GuardErrorTest, KeyringTextShowsNoStatusAndKeepsTheReasonApart) {
    const std::string sentence = GuardError::keyring(0).description();
    for (const std::int32_t status :
         {-25300, -25291, -128, 42, std::numeric_limits<std::int32_t>::min()}) {
        const auto error = GuardError::keyring(status, "The name is not activatable");
        EXPECT_EQ(error.kind(), Kind::keyring);
        EXPECT_EQ(error.status(), status);
        EXPECT_EQ(error.description(), sentence);
        EXPECT_EQ(error.reason(), "The name is not activatable");
    }
    EXPECT_EQ(sentence.find_first_of("0123456789"), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find("The name is not"), std::string::npos);
}

TEST(GuardErrorTest, EqualityComparesKindAndStatus) {
    EXPECT_EQ(GuardError::keyring(-25300), GuardError::keyring(-25300));
    EXPECT_NE(GuardError::keyring(-25300), GuardError::keyring(-25308));
    EXPECT_EQ(GuardError(Kind::duplicate), GuardError(Kind::duplicate));
    EXPECT_NE(GuardError(Kind::duplicate), GuardError(Kind::corruptItem));
}

} // namespace
} // namespace korvanta
