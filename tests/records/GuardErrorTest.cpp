#include "records/GuardError.h"

#include "records/KeyringStatus.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace korvanta {
namespace {

using Kind = GuardError::Kind;

TEST(GuardErrorTest, EveryKindHasItsFixedDescription) {
    const std::vector<std::pair<Kind, std::string>> cases{
        {Kind::invalidName, "Use a variable name containing letters, numbers, and underscores, "
                            "beginning with a letter or underscore."},
        {Kind::invalidProject, "Enter a project name of 1\xE2\x80\x93"
                               "80 characters."},
        {Kind::duplicate, "This variable already exists in this project and environment. Edit "
                          "it to replace its value."},
        {Kind::invalidValue, "Values cannot contain a null byte or exceed 64 KB."},
        {Kind::unsafeFile,
         "This source is not a regular file, is a symbolic link, or cannot be read safely."},
        {Kind::changedSource, "The source changed since the scan. Scan again before importing."},
        {Kind::corruptItem, "A vault item could not be read. No data was overwritten."},
        {Kind::invalidExecutable, "Choose an executable file using an absolute path."},
        {Kind::notCreatedByKorvanta,
         "This variable was not created by Korvanta: another program stored it, or changed it, "
         "under Korvanta's name in the login keyring. Check it, then adopt it with "
         "\u201Ckorvanta vault adopt\u201D before it can be used."},
    };
    for (const auto& [kind, text] : cases) {
        const GuardError error(kind);
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(error.status(), 0);
        EXPECT_EQ(error.description(), text);
        EXPECT_STREQ(error.what(), text.c_str());
    }
}

TEST(GuardErrorTest, ProjectMessageUsesTheEnDash) {
    const std::string text = GuardError(Kind::invalidProject).description();
    EXPECT_NE(text.find("1\u201380"), std::string::npos);
    EXPECT_EQ(text.find("1-80"), std::string::npos);
}

// Each keyring failure says what happened, with the service's own words when it gave any;
// the status chooses the text and never appears in it.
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
        const auto error = GuardError::keyring(status);
        EXPECT_EQ(error.kind(), Kind::keyring);
        EXPECT_EQ(error.status(), status);
        EXPECT_EQ(error.description(), text);
        EXPECT_EQ(error.description().find(std::to_string(status)), std::string::npos);
        EXPECT_EQ(GuardError::keyring(status, "Could not connect: No such file").description(),
                  text + " The keyring service said: \u201CCould not connect: No such file\u201D");
    }
    // Another program may own the service's name: its words are escaped and bounded.
    const auto hostile =
        GuardError::keyring(keyring::kOtherFailure, "\x1b[2J" + std::string(5000, 'x') + "\n");
    EXPECT_EQ(hostile.description().find('\x1b'), std::string::npos);
    EXPECT_NE(hostile.description().find("\\x1b[2J"), std::string::npos);
    EXPECT_LT(hostile.description().size(), 600u);
    EXPECT_TRUE(hostile.description().ends_with("x\u2026\u201D"));
}

TEST(GuardErrorTest, EqualityComparesKindAndStatus) {
    EXPECT_EQ(GuardError::keyring(-25300), GuardError::keyring(-25300));
    EXPECT_NE(GuardError::keyring(-25300), GuardError::keyring(-25308));
    EXPECT_EQ(GuardError(Kind::duplicate), GuardError(Kind::duplicate));
    EXPECT_NE(GuardError(Kind::duplicate), GuardError(Kind::corruptItem));
}

} // namespace
} // namespace korvanta
