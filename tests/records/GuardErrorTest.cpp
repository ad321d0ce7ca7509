#include "records/GuardError.h"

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

TEST(GuardErrorTest, KeyringMessageCarriesTheSignedStatus) {
    const std::vector<std::pair<std::int32_t, std::string>> cases{
        {-25300, "-25300"},
        {-128, "-128"},
        {0, "0"},
        {42, "42"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"}};
    for (const auto& [status, decimal] : cases) {
        const auto error = GuardError::keyring(status);
        EXPECT_EQ(error.kind(), Kind::keyring);
        EXPECT_EQ(error.status(), status);
        EXPECT_EQ(error.description(),
                  "The login keyring could not complete the operation (status " + decimal +
                      "). Check that your login keyring is available and unlocked.");
    }
}

TEST(GuardErrorTest, EqualityComparesKindAndStatus) {
    EXPECT_EQ(GuardError::keyring(-25300), GuardError::keyring(-25300));
    EXPECT_NE(GuardError::keyring(-25300), GuardError::keyring(-25308));
    EXPECT_EQ(GuardError(Kind::duplicate), GuardError(Kind::duplicate));
    EXPECT_NE(GuardError(Kind::duplicate), GuardError(Kind::corruptItem));
}

} // namespace
} // namespace korvanta
