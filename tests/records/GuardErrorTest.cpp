#include "records/GuardError.h"

#include "records/KeyringStatus.h"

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
    EXPECT_EQ(GuardError::kinds.back(), Kind::notCreatedByKorvanta);
}

TEST(GuardErrorTest, ProjectMessageUsesTheEnDash) {
    const std::string text = GuardError(Kind::invalidProject).description();
    EXPECT_NE(text.find("1\u201380"), std::string::npos);
    EXPECT_EQ(text.find("1-80"), std::string::npos);
}

// Each keyring failure says what happened; the status chooses the text and never appears in
// it, and the service's own words come apart from it as the reason.
TEST(GuardErrorTest, KeyringMessagesSayWhatHappenedAndNeverTheStatus) {
    const std::vector<std::pair<std::int32_t, std::string>> cases{
        {keyring::kNoKeyringService, "No Secret Service answers on the session bus, so the login "
                                     "keyring cannot be reached."},
        {keyring::kLocked, "The login keyring is locked. Unlock your login keyring and try again."},
        {keyring::kPromptDismissed, "The login keyring is locked and its unlock prompt was "
                                    "dismissed. Unlock your login keyring and try again."},
        {keyring::kNoAnswer, "The Secret Service did not answer within 25 seconds."},
        {keyring::kItemNotFound, "The variable is no longer in the login keyring."},
        {keyring::kOtherFailure, "The login keyring could not complete the operation."},
        {std::numeric_limits<std::int32_t>::min(),
         "The login keyring could not complete the operation."},
    };
    for (const auto& [status, text] : cases) {
        const auto error = GuardError::keyring(status, "Could not connect: No such file");
        EXPECT_EQ(error.kind(), Kind::keyring);
        EXPECT_EQ(error.status(), status);
        EXPECT_EQ(error.description(), text);
        EXPECT_EQ(error.description().find(std::to_string(status)), std::string::npos);
        EXPECT_EQ(error.reason(), "Could not connect: No such file");
    }
    // Another program may own the service's name: its words are bounded, cut before a
    // character, and kept out of the sentence (they are escaped where they are shown).
    const auto hostile = GuardError::keyring(keyring::kOtherFailure,
                                             "\x1b[2J" + std::string(5000, 'x') + "\xC3\xA9");
    EXPECT_EQ(hostile.description(), "The login keyring could not complete the operation.");
    EXPECT_LT(hostile.reason().size(), 600u);
    EXPECT_TRUE(hostile.reason().starts_with("\x1b[2J"));
    EXPECT_TRUE(hostile.reason().ends_with("x\u2026"));
}

TEST(GuardErrorTest, EqualityComparesKindAndStatus) {
    EXPECT_EQ(GuardError::keyring(-25300), GuardError::keyring(-25300));
    EXPECT_NE(GuardError::keyring(-25300), GuardError::keyring(-25308));
    EXPECT_EQ(GuardError(Kind::duplicate), GuardError(Kind::duplicate));
    EXPECT_NE(GuardError(Kind::duplicate), GuardError(Kind::corruptItem));
}

} // namespace
} // namespace korvanta
