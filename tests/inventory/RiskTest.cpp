#include "inventory/Risk.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace korvanta {
namespace {

struct Expected {
    Risk risk;
    std::string title;
    std::string guidance;
};

const std::vector<Expected>& expectedRisks() {
    static const std::vector<Expected> risks{
        {Risk::publicSecret, "Public secret name",
         "This public/client-prefixed variable has a secret-like name or shares its value with "
         "one. Check your framework: client-exposed variables can be bundled into browser "
         "code."},
        {Risk::tracked, "Tracked by Git",
         "Git tracks this file. If a real credential was committed, revoke or rotate it with its "
         "provider. Adding .gitignore does not remove existing history."},
        {Risk::permissions, "Shared file access",
         "This file grants permissions to a group or other users. Review ownership and ACLs, "
         "then consider chmod 600 on the original file."},
        {Risk::plaintext, "Plaintext secret",
         "A secret-like name has a value in a plaintext file. Store a copy in the keyring, "
         "switch the consuming app to scoped launch, then remove the original assignment after "
         "verifying the app works."},
        {Risk::secretAlias, "Shares a secret-like value",
         "This assignment has the same literal value as a secret-like variable elsewhere in "
         "this scan. Review all occurrences when rotating or removing the credential."},
    };
    return risks;
}

TEST(RiskTest, AllCasesInDeclarationOrderWithFixedTexts) {
    const auto& expected = expectedRisks();
    ASSERT_EQ(risks::all.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(risks::all[i], expected[i].risk);
        EXPECT_EQ(risks::title(expected[i].risk), expected[i].title);
        EXPECT_EQ(risks::guidance(expected[i].risk), expected[i].guidance);
    }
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
