/*
 * Checks that a locked keyring makes the store's operations fail with the status of a dismissed
 * prompt and leaves the stored items as they were. The test body runs once for each LockWay: it
 * saves two variables, locks, tries the operations, unlocks and compares. The fixture remembers
 * whether the keyring is locked, so that a test that stops early does not leave it locked for the
 * next one.
 */
#include "records/KeyringStatus.h"
#include "vault/KeyringFixture.h"
#include "vault/KeyringVault.h"
#include "vault/VaultFixtures.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace korvanta {
namespace {

using testing::failureOf;
using testing::variable;

// In the test session no unlock prompt can be shown, so the keyring dismisses it at once,
// exactly as when a person cancels it.
constexpr std::int32_t kDismissed = keyring::kPromptDismissed;

enum class LockWay { restartLocked, lockInPlace };

// GoogleTest finds this through the namespace of LockWay and uses it to show the parameter in
// messages.
void PrintTo(LockWay way, std::ostream* out) {
    *out << (way == LockWay::restartLocked ? "restarted locked" : "locked in place");
}

class KeyringVaultLockTest : public testing::KeyringFixture,
                             public ::testing::WithParamInterface<LockWay> {
protected:
    // Runs after a fatal failure in the test body too, which is why the unlocking is here and not
    // only at the end of the test.
    void TearDown() override {
        if (locked_) {
            EXPECT_EQ(testing::unlockKeyring(), 0);
        }
    }

    void lock() {
        // A keyring locked since its daemon started shows hashed attributes and empty labels;
        // one locked while running still shows them in the clear.
        const int status = GetParam() == LockWay::restartLocked ? testing::lockKeyring()
                                                                : testing::lockLoginCollection();
        ASSERT_EQ(status, 0);
        locked_ = true;
    }

    void unlock() {
        ASSERT_EQ(testing::unlockKeyring(), 0);
        // Reached only when the unlock worked; after a failure the flag stays set and TearDown
        // tries once more.
        locked_ = false;
    }

private:
    bool locked_ = false;
};

TEST_P(KeyringVaultLockTest, EveryOperationFailsAsLockedAndNothingChanges) {
    const auto record = variable("API_KEY", "Atlas");
    vault.save(record, "kept-value");
    const auto other = variable("OTHER", "Atlas");
    vault.save(other, "other-value");
    // An ASSERT inside lock() leaves only lock(), so the wrapper is needed to stop the test before
    // it runs against an open keyring.
    ASSERT_NO_FATAL_FAILURE(lock());

    // Same id with another project: if this save got through, the final list would show Borealis.
    auto changed = record;
    changed.project = "Borealis";
    // Stored and unknown ids are both tried, since a locked keyring has to be reported as locked
    // and not as a missing item.
    const std::vector<std::pair<const char*, std::function<void()>>> operations{
        {"list",
         [&] {
             vault.list();
         }},
        {"save a new variable",
         [&] {
             vault.save(variable("NEW", "Atlas"), "n");
         }},
        {"save a stored variable",
         [&] {
             vault.save(changed, "changed-value");
         }},
        {"value",
         [&] {
             vault.value(record.id);
         }},
        {"value of an unknown id",
         [&] {
             vault.value(Uuid::random());
         }},
        {"remove",
         [&] {
             vault.remove(other.id);
         }},
        {"remove an unknown id",
         [&] {
             vault.remove(Uuid::random());
         }},
    };
    for (const auto& [what, operation] : operations) {
        SCOPED_TRACE(what);
        EXPECT_EQ(failureOf(operation), GuardError::keyring(kDismissed));
    }

    ASSERT_NO_FATAL_FAILURE(unlock());
    // Compares names and values after unlocking, so a save or removal that reported failure but
    // still took effect is caught here.
    EXPECT_EQ(vault.list(), (std::vector<VariableMetadata>{record, other}));
    EXPECT_TRUE(vault.value(record.id).view() == "kept-value");
    EXPECT_TRUE(vault.value(other.id).view() == "other-value");
}

// The returned text becomes the end of the test's name, where GoogleTest accepts only letters,
// digits and underscores; the words from PrintTo contain spaces and would not do.
INSTANTIATE_TEST_SUITE_P(LockWays, KeyringVaultLockTest,
                         ::testing::Values(LockWay::restartLocked, LockWay::lockInPlace),
                         [](const auto& testInfo) {
                             return testInfo.param == LockWay::restartLocked ? "RestartedLocked"
                                                                             : "LockedInPlace";
                         });

} // namespace
} // namespace korvanta
