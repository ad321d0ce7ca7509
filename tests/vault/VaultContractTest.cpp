// The rules both stores share, run against each of them.

#include "support/KeyringTool.h"
#include "vault/KeyringVault.h"
#include "vault/MemoryVault.h"
#include "vault/VaultFixtures.h"

#include <gtest/gtest.h>
#include <memory>

namespace korvanta {
namespace {

using testing::failureOf;
using testing::variable;
using Kind = GuardError::Kind;

// Declared without a general body, so a type added to Stores needs its own specialization or the
// tests do not link.
template <typename Store>
std::unique_ptr<VaultStore> makeStore();

template <>
std::unique_ptr<VaultStore> makeStore<MemoryVault>() {
    return std::make_unique<MemoryVault>();
}

template <>
std::unique_ptr<VaultStore> makeStore<KeyringVault>() {
    // The tests that expect an empty list rely on this service name having no items yet.
    return std::make_unique<KeyringVault>(testing::testServiceName());
}

// Each test gets a fresh fixture and so a newly made store. The store is built by the member
// initialiser, before SetUp runs; a failed session check in SetUp then keeps the test body from
// running.
template <typename Store>
class VaultContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::is_same_v<Store, KeyringVault>) {
            ASSERT_TRUE(testing::inKeyringSession())
                << "keyring tests run only inside tests/support/keyring-session.sh";
        }
    }

    std::unique_ptr<VaultStore> storePointer = makeStore<Store>();
};

using Stores = ::testing::Types<MemoryVault, KeyringVault>;
TYPED_TEST_SUITE(VaultContractTest, Stores);

TYPED_TEST(VaultContractTest, StartsEmptyAndTheFirstSaveAddsTheVariable) {
    // The fixture is a base class that depends on the type parameter, so its members are found
    // only through this->.
    auto& store = *this->storePointer;
    EXPECT_TRUE(store.list().empty());

    const auto record = variable("API_KEY", "Atlas");
    store.save(record, "first-value");
    EXPECT_EQ(store.list(), std::vector<VariableMetadata>{record});
    // Comparing inside EXPECT_TRUE means a failure prints the expression and not the stored value.
    EXPECT_TRUE(store.value(record.id).view() == "first-value");
}

TYPED_TEST(VaultContractTest, NameProjectAndScopeMustBeUniqueWhateverTheKind) {
    auto& store = *this->storePointer;
    // The three saves that follow each differ from this record in one respect: the scope, the case
    // of the name, or the case of the project. All four must therefore coexist.
    const auto development = variable("API_KEY", "Atlas", EnvironmentScope::development);
    store.save(development, "a");
    store.save(variable("API_KEY", "Atlas", EnvironmentScope::production), "b");
    store.save(variable("api_key", "Atlas", EnvironmentScope::development), "c");
    store.save(variable("API_KEY", "atlas", EnvironmentScope::development), "d");
    ASSERT_EQ(store.list().size(), 4u);

    const auto clash =
        variable("API_KEY", "Atlas", EnvironmentScope::development, VariableKind::config);
    // The clash has a new id and another kind but the same name, project and scope. It must be
    // refused, leaving the count and the first value as they were.
    EXPECT_EQ(failureOf([&] { store.save(clash, "e"); }), GuardError(Kind::duplicate));
    EXPECT_EQ(store.list().size(), 4u);
    EXPECT_TRUE(store.value(development.id).view() == "a");

    // A record never collides with itself: saving it again with its name unchanged works.
    EXPECT_NO_THROW(store.save(development, "a2"));
    EXPECT_TRUE(store.value(development.id).view() == "a2");
}

TYPED_TEST(VaultContractTest, SavingUnderAStoredIdReplacesRecordAndValue) {
    auto& store = *this->storePointer;
    const auto original = variable("API_KEY", "Atlas");
    store.save(original, "old-value");
    store.save(variable("OTHER", "Atlas"), "other-value");

    // The copy keeps the id, which is what makes the later save a replacement and not a third
    // record.
    auto changed = original;
    changed.name = "RENAMED_KEY";
    changed.project = "Borealis";
    changed.scope = EnvironmentScope::preview;
    changed.kind = VariableKind::config;
    changed.updatedAt = fromReferenceSeconds(800000200.75);
    store.save(changed, "new-value");

    const auto records = store.list();
    ASSERT_EQ(records.size(), 2u);
    // RENAMED_KEY sorts after OTHER, so the changed record is second in the list.
    EXPECT_EQ(records[1], changed);
    EXPECT_TRUE(store.value(original.id).view() == "new-value");
}

TYPED_TEST(VaultContractTest, InvalidInputIsRejectedAndNothingIsWritten) {
    auto& store = *this->storePointer;
    struct Case {
        VariableMetadata record;
        std::string value;
        Kind expected;
    };
    // The last case breaks both the name and the project rule and expects invalidName, so the name
    // must be judged first. The explicit length 3 keeps the zero byte inside the string, which
    // would otherwise end at "a". The long value is 65537 bytes, one more than 64 KiB.
    const std::vector<Case> cases{
        {variable("9LIVES", "Atlas"), "v", Kind::invalidName},
        {variable("API_KEY", "   "), "v", Kind::invalidProject},
        // A control character gets a message of its own, not the length rule's.
        {variable("API_KEY", "At\tlas"), "v", Kind::controlCharacter},
        {variable("API_KEY", "Atlas"), std::string("a\0b", 3), Kind::invalidValue},
        {variable("API_KEY", "Atlas"), std::string(65537, 'x'), Kind::invalidValue},
        {variable("BAD-NAME", "   "), "v", Kind::invalidName},
    };
    for (const auto& [record, value, expected] : cases) {
        SCOPED_TRACE(record.name + " / " + record.project);
        EXPECT_EQ(failureOf([&] { store.save(record, value); }), GuardError(expected));
    }
    // Checked once after the loop, so a record written by any of the rejected saves would show up
    // here.
    EXPECT_TRUE(store.list().empty());
}

} // namespace
} // namespace korvanta
