/*
 * Exercises the in-memory store through save, list, value and remove. Each test builds its own
 * vault, so no records carry over between them. Failures are captured as values by failureOf and
 * compared with the expected GuardError, so an operation that succeeds where it should fail also
 * breaks the test.
 */
#include "vault/MemoryVault.h"

#include "vault/VaultFixtures.h"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

using testing::failureOf;
using testing::variable;
using Kind = GuardError::Kind;

std::vector<std::string> names(const std::vector<VariableMetadata>& records) {
    std::vector<std::string> result;
    for (const auto& record : records) {
        result.push_back(record.name);
    }
    return result;
}

TEST(MemoryVaultTest, ListsNamesInPlainByteOrder) {
    MemoryVault vault;
    for (const char* name : {"b", "A", "a", "TOKEN_10", "TOKEN_2", "_x"}) {
        vault.save(variable(name, "Atlas"), "v");
    }
    // Capitals come before the underscore and the underscore before small letters. TOKEN_10
    // precedes TOKEN_2 because '1' is less than '2'; digit runs are not read as numbers here.
    EXPECT_EQ(names(vault.list()),
              (std::vector<std::string>{"A", "TOKEN_10", "TOKEN_2", "_x", "a", "b"}));
}

TEST(MemoryVaultTest, ValueOfAnUnknownIdIsACorruptItem) {
    MemoryVault vault;
    vault.save(variable("API_KEY", "Atlas"), "v");
    EXPECT_EQ(failureOf([&] { vault.value(Uuid::random()); }), GuardError(Kind::corruptItem));
}

TEST(MemoryVaultTest, RemovingTwiceSucceedsAndTheValueIsGone) {
    MemoryVault vault;
    const auto record = variable("API_KEY", "Atlas");
    vault.save(record, "v");
    vault.save(variable("OTHER", "Atlas"), "w");

    EXPECT_NO_THROW(vault.remove(record.id));
    // The id is already gone at this point, and removing it must still not throw.
    EXPECT_NO_THROW(vault.remove(record.id));
    EXPECT_EQ(names(vault.list()), std::vector<std::string>{"OTHER"});
    EXPECT_EQ(failureOf([&] { vault.value(record.id); }), GuardError(Kind::corruptItem));
}

TEST(MemoryVaultTest, ValuesStayWithTheirOwnRecords) {
    MemoryVault vault;
    const auto first = variable("FIRST", "Atlas");
    const auto second = variable("SECOND", "Atlas");
    vault.save(first, "one");
    // An empty value is accepted and stored.
    vault.save(second, "");
    EXPECT_EQ(vault.value(first.id).view(), "one");
    EXPECT_TRUE(vault.value(second.id).empty());
}

} // namespace
} // namespace korvanta
