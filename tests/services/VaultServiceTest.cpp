/*
 * Tests saving, revealing, adopting and removing variables, and the activity events around each
 * change. A step writes its first event before it touches the memory store, and a save or removal
 * logs its outcome afterwards. The tests therefore compare the order of logged actions with what
 * the store holds at the end. A save can also copy its value from a scanned file, which is then
 * read again.
 */
#include "services/VaultService.h"

#include "ServicesFixture.h"
#include "records/GuardError.h"
#include "scanner/SourceScanner.h"

#include <fstream>

namespace korvanta::testing {
namespace {

using A = AuditAction;

class VaultServiceTest : public ServicesTest {
protected:
    // `existing` and `observation` start out empty, which asks for a new record with the value
    // passed to save(). A test sets the first to replace a record or the second to copy from a
    // file.
    SaveRequest request(std::string name, VariableKind kind = VariableKind::secret) const {
        return {std::nullopt, std::nullopt, std::move(name), "Atlas", EnvironmentScope::development,
                kind};
    }

    // Values are compared without ever being printed.
    bool holds(const Uuid& id, std::string_view expected) {
        return store.value(id).view() == expected;
    }

    // The clock reads the fixture's `time` at each call, so a test moves it by changing that
    // field.
    VaultService vault{store, activity, [this] {
                           return time;
                       }};
};

TEST_F(VaultServiceTest, ASaveIsRecordedBeforeAndAfterTheStore) {
    auto saved = vault.save(request("API_KEY"), "first");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(holds(saved->id, "first"));
    EXPECT_EQ(saved->createdAt, time);
    EXPECT_EQ(loggedActions(), (std::vector<A>{A::saveRequested, A::saved}));

    // A new value for the stored record keeps its id and creation time.
    const Timestamp created = time;
    // Without this step the creation and update times would be equal, and the test could not tell
    // a kept creation time from a new one.
    time += std::chrono::hours(1);
    SaveRequest replace = request("API_KEY");
    // The name, project and scope are the same as before. `existing` is what makes this a
    // replacement and not a refused duplicate.
    replace.existing = saved.value();
    auto replaced = vault.save(replace, "second");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->id, saved->id);
    EXPECT_EQ(replaced->createdAt, created);
    EXPECT_EQ(replaced->updatedAt, time);
    EXPECT_TRUE(holds(saved->id, "second"));
    EXPECT_EQ(store.list().size(), 1u);
}

TEST_F(VaultServiceTest, ARefusedSaveIsRecordedAsFailedAndStoresNothing) {
    ASSERT_TRUE(vault.save(request("API_KEY"), "first"));
    auto duplicate = vault.save(request("API_KEY"), "second");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), (Failure{Failure::Kind::vault,
                                          GuardError(GuardError::Kind::duplicate).description()}));
    // The duplicate is found after its request was logged, so the refused save leaves two events
    // as well: the request and the failure.
    EXPECT_EQ(loggedActions(),
              (std::vector<A>{A::saveRequested, A::saved, A::saveRequested, A::failed}));
    ASSERT_EQ(store.list().size(), 1u);
    EXPECT_TRUE(holds(store.list()[0].id, "first"));
}

// Nothing reaches or leaves the store unless the log has the request first.
TEST_F(VaultServiceTest, ABrokenLogStopsEveryStepBeforeTheStore) {
    // This save has to come before the break. Reveal and remove need a stored record, and
    // breakLogFile() needs a log file to rename.
    auto saved = vault.save(request("LOG_LEVEL", VariableKind::config), "debug");
    ASSERT_TRUE(saved);
    breakLogFile();

    // This save meets the failed append. By the next two calls the activity service is already
    // broken and refuses by itself, so both ways to the same error are covered.
    auto refusedSave = vault.save(request("OTHER"), "value");
    auto refusedReveal = vault.reveal(saved.value());
    auto refusedRemove = vault.remove(saved.value());
    for (const Failure* failure :
         {&refusedSave.error(), &refusedReveal.error(), &refusedRemove.error()}) {
        EXPECT_EQ(failure->kind, Failure::Kind::activityLog);
    }
    // Comparing the full metadata shows that the stored record was not removed or changed and that
    // OTHER was not added.
    EXPECT_EQ(store.list(), std::vector<VariableMetadata>{saved.value()});
}

TEST_F(VaultServiceTest, RevealAndRemoveAreRecorded) {
    auto saved = vault.save(request("LOG_LEVEL", VariableKind::config), "debug");
    ASSERT_TRUE(saved);
    auto value = vault.reveal(saved.value());
    ASSERT_TRUE(value);
    // EXPECT_TRUE on the comparison keeps the value out of the failure message, where EXPECT_EQ
    // would try to print it.
    EXPECT_TRUE(value->view() == "debug");
    ASSERT_TRUE(vault.remove(saved.value()));
    EXPECT_TRUE(store.list().empty());
    // Revealing this config variable adds one event, configRead. Removing it adds two, the request
    // and the outcome.
    EXPECT_EQ(loggedActions(), (std::vector<A>{A::saveRequested, A::saved, A::configRead,
                                               A::deleteRequested, A::deleted}));
    EXPECT_EQ(announced.back().detail, "Atlas / Development");
}

// Adopting is recorded before the store changes; a store that refuses it adds the failure.
TEST_F(VaultServiceTest, AnAdoptionIsRecordedAndARefusedOneIsRecordedAsFailed) {
    auto saved = vault.save(request("API_KEY"), "first");
    ASSERT_TRUE(saved);
    ASSERT_TRUE(vault.adopt(saved.value()));
    auto missing = saved.value();
    // The other fields still match the stored record, so the refusal shows that the store looks
    // the record up by its id.
    missing.id = Uuid::random();
    auto refused = vault.adopt(missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Failure::Kind::vault);
    // `adopted` is written ahead of the store's answer, so the refused attempt has it as well. In
    // this log it stands for a completed adoption only when no `failed` follows.
    EXPECT_EQ(loggedActions(),
              (std::vector<A>{A::saveRequested, A::saved, A::adopted, A::adopted, A::failed}));
    breakLogFile();
    EXPECT_EQ(vault.adopt(saved.value()).error().kind, Failure::Kind::activityLog);
}

TEST_F(VaultServiceTest, ACopyReadsTheFileAgainAndRefusesAChangedOne) {
    const std::string file = temp.write("app/.env", "API_KEY=from-file\n");
    ScanControl control;
    const ScanOptions options{{}, ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes()};
    // This calls the scanner directly and not the scan service, so the scan itself leaves no
    // events in the log compared below.
    ScanReport report = SourceScanner::scan({file}, options, control, nullptr, nullptr);
    ASSERT_EQ(report.observations.size(), 1u);

    SaveRequest copy = request("API_KEY");
    copy.observation = report.observations[0];
    // With an observation set, the value comes from the file and the argument is not used.
    auto saved = vault.save(copy, "ignored");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(holds(saved->id, "from-file"));

    // The temporary stream truncates the file, then flushes and closes it at the end of this
    // statement, so the next save finds the new content.
    std::ofstream(file) << "API_KEY=changed\n";
    // Under the old name the save could also be refused as a duplicate. The new name leaves the
    // changed file as the reason.
    copy.name = "API_KEY_COPY";
    auto refused = vault.save(copy, "ignored");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, GuardError(GuardError::Kind::changedSource).description());
    // The second read of the source is logged between the request and the outcome, whether it
    // succeeds or fails.
    EXPECT_EQ(loggedActions(), (std::vector<A>{A::saveRequested, A::sourceRead, A::saved,
                                               A::saveRequested, A::sourceReadFailed, A::failed}));
    EXPECT_EQ(store.list().size(), 1u);
}

} // namespace
} // namespace korvanta::testing
