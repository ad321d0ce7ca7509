/*
 * Checks the order in which names are shown, under several ICU default locales. records() gives
 * every record a project made from its input position, and sortedNames() prints name and project
 * together, so an expected list shows where each entry came from, even when names differ only in
 * case.
 */
#include "vault/NameOrder.h"

#include "vault/VaultFixtures.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace korvanta {
namespace {

std::vector<std::string> sortedNames(std::vector<VariableMetadata> records) {
    sortByNameLikeFileBrowser(records);
    std::vector<std::string> names;
    for (const auto& record : records) {
        names.push_back(record.name + "/" + record.project);
    }
    return names;
}

std::vector<VariableMetadata> records(std::initializer_list<const char*> names) {
    std::vector<VariableMetadata> result;
    int index = 0;
    for (const char* name : names) {
        // The third name gets project p2, for example.
        result.push_back(testing::variable(name, "p" + std::to_string(index++)));
    }
    return result;
}

// The order must not depend on which locale the tests happen to run in.
class NameOrderTest : public ::testing::TestWithParam<const char*> {
protected:
    // The ICU default locale is shared by the whole process, so TearDown has to put the saved one
    // back.
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(GetParam()), status);
        ASSERT_TRUE(U_SUCCESS(status));
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

private:
    // Initialised when the fixture is constructed, before SetUp replaces the default.
    icu::Locale saved_ = icu::Locale::getDefault();
};

TEST_P(NameOrderTest, IgnoresCaseAndComparesDigitRunsByValue) {
    EXPECT_EQ(sortedNames(records({"TOKEN_10", "token_2", "TOKEN_1"})),
              (std::vector<std::string>{"TOKEN_1/p2", "token_2/p1", "TOKEN_10/p0"}));
    // A9 comes before a10 because 9 is less than 10, and b before B1 because it is the shorter
    // prefix.
    EXPECT_EQ(sortedNames(records({"b", "A9", "a10", "B1"})),
              (std::vector<std::string>{"A9/p1", "a10/p2", "b/p0", "B1/p3"}));
}

TEST_P(NameOrderTest, NamesThatCompareEqualKeepTheirOrder) {
    EXPECT_EQ(sortedNames(records({"token", "Z", "TOKEN", "Token", "a"})),
              (std::vector<std::string>{"a/p4", "token/p0", "TOKEN/p2", "Token/p3", "Z/p1"}));
}

INSTANTIATE_TEST_SUITE_P(Locales, NameOrderTest,
                         ::testing::Values("en_US_POSIX", "en_US", "de_DE", "sv_SE"));

} // namespace
} // namespace korvanta
