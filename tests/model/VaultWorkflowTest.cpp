/*
 * Drives AppModel through whole user actions (saving, importing a scanned value, revealing and
 * deleting) and checks what each one leaves in the vault, the model's own list, the event log and
 * the error text. The clock, vault, panel and conversation belong to the fixture and are shared
 * with the model, so a test sets them before the call that depends on them. Saves and deletions
 * are checked as soon as the call returns, while scans and reveals finish later and have to be
 * waited for. RevealTest adds helpers for the tests that show a stored value.
 */
#include "model/ModelFixture.h"
#include "records/GuardError.h"

#include <QSignalSpy>
#include <algorithm>
#include <chrono>

namespace korvanta::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::milliseconds;

// This is the detail written to the event log, whatever the cause of the failure. The specific
// reason goes to model->error() instead, so the two texts are checked separately.
constexpr const char* kSaveFailed = "Save did not finish; check current vault state";

// What a test spells out for one event. The process id is left out because expectLastEvents
// compares it with the running process itself.
struct Expected {
    AuditAction action;
    std::string subject;
    std::string detail;
};

// The newest events, oldest first, compared with the expected ones (our own process id each).
void expectLastEvents(const AppModel& model, const std::vector<Expected>& expected) {
    const std::vector<AuditEvent>& events = model.events();
    // Guards the unsigned subtraction below, which would wrap to a huge index if there were fewer
    // events than expected. A failed ASSERT returns from this helper only, so the calling test
    // carries on.
    ASSERT_GE(events.size(), expected.size());
    // With 5 events and 2 expected, first is 3 and events 3 and 4 are compared. Earlier events are
    // ignored, so a test need not list those from its own setup.
    const std::size_t first = events.size() - expected.size();
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const AuditEvent& event = events[first + index];
        EXPECT_EQ(event.action, expected[index].action) << "event " << index;
        EXPECT_EQ(event.subject, expected[index].subject) << "event " << index;
        EXPECT_EQ(event.detail, expected[index].detail) << "event " << index;
        EXPECT_EQ(event.processID, ::getpid()) << "event " << index;
    }
}

// Returns a copy, so the result stays valid when a later save or deletion changes the model's
// list. The scope is not compared: if a name exists in one project under two environments, the
// first in list order is returned.
std::optional<VariableMetadata> stored(const AppModel& model, const std::string& name,
                                       const std::string& project) {
    for (const VariableMetadata& variable : model.variables()) {
        if (variable.name == name && variable.project == project) {
            return variable;
        }
    }
    return std::nullopt;
}

TEST_F(ModelTest, SavingANewVariableAndReplacingItsValueKeepTheRecordsIdentity) {
    auto model = start();
    // A request with neither an existing record nor an observation asks for a new variable.
    ASSERT_TRUE(model->save(EditorRequest{}, "API_TOKEN", "Atlas", EnvironmentScope::development,
                            VariableKind::secret, "first-value"));
    // Copied because the clock moves on below, while the creation time must still equal this
    // moment.
    const Timestamp savedAt = *clock;
    expectLastEvents(*model, {{AuditAction::saveRequested, "API_TOKEN", "Atlas / Development"},
                              {AuditAction::saved, "API_TOKEN",
                               "Atlas / Development / Secret; version " + iso8601(savedAt)}});
    const std::optional<VariableMetadata> first = stored(*model, "API_TOKEN", "Atlas");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->createdAt, savedAt);
    EXPECT_TRUE(vault->value(first->id).view() == "first-value");

    *clock += hours(1);
    EditorRequest replace;
    // Passing the existing record turns the save into a replacement. Without it, a name already
    // stored for the same project and environment is refused as a duplicate, as the next test
    // shows. Scope and kind change here too, to prove that identity does not depend on them.
    replace.existing = first;
    ASSERT_TRUE(model->save(replace, "API_TOKEN", "Atlas", EnvironmentScope::production,
                            VariableKind::config, "second-value"));
    expectLastEvents(*model, {{AuditAction::saveRequested, "API_TOKEN", "Atlas / Production"},
                              {AuditAction::saved, "API_TOKEN",
                               "Atlas / Production / Config; version " + iso8601(*clock)}});
    // Must stop the test on failure, since element 0 is read next. A size of 2 would mean the
    // replacement had been added as a second record.
    ASSERT_EQ(model->variables().size(), 1u);
    const VariableMetadata& second = model->variables()[0];
    EXPECT_EQ(second.id, first->id);
    // The two times now differ by one hour: createdAt stays at the first save, and updatedAt
    // follows the clock.
    EXPECT_EQ(second.createdAt, savedAt);
    EXPECT_EQ(second.updatedAt, *clock);
    EXPECT_EQ(second.scope, EnvironmentScope::production);
    EXPECT_TRUE(vault->value(first->id).view() == "second-value");
    EXPECT_FALSE(model->error());
}

TEST_F(ModelTest, RefusedSavesRecordTheFailureAndShowTheGuardMessage) {
    struct Case {
        const char* label;
        std::string name;
        std::string project;
        std::string value;
        GuardError::Kind kind;
    };
    // The first case repeats the name, project and environment of the variable saved below, so it
    // collides only because that save came first. The other two are refused for their own text.
    const std::vector<Case> cases = {
        {"duplicate", "API_TOKEN", "Atlas", "other", GuardError::Kind::duplicate},
        {"invalid name", "1-BAD NAME", "Atlas", "value", GuardError::Kind::invalidName},
        {"empty project", "API_TOKEN", "", "value", GuardError::Kind::invalidProject},
    };
    auto model = start();
    ASSERT_TRUE(model->save(EditorRequest{}, "API_TOKEN", "Atlas", EnvironmentScope::development,
                            VariableKind::secret, "first-value"));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // Clears the previous round's message, so the error checked below must come from this
        // save.
        model->clearError();
        EXPECT_FALSE(model->save(EditorRequest{}, test.name, test.project,
                                 EnvironmentScope::development, VariableKind::secret, test.value));
        // The request is logged with the text as given, even when it is invalid. For the empty
        // project the detail is therefore " / Development".
        expectLastEvents(*model,
                         {{AuditAction::saveRequested, test.name, test.project + " / Development"},
                          {AuditAction::failed, test.name, kSaveFailed}});
        EXPECT_EQ(model->error(), GuardError(test.kind).description());
        EXPECT_EQ(vault->list().size(), 1u);
        EXPECT_EQ(model->variables().size(), 1u);
    }
    // Nothing cleared the error after the loop, so the message of the last case is still there.
    EXPECT_EQ(model->error(), GuardError(GuardError::Kind::invalidProject).description());
    EXPECT_EQ(GuardError(GuardError::Kind::duplicate).description(),
              "This variable already exists in this project and environment. Edit it to "
              "replace its value.");
}

TEST_F(ModelTest, CopyingAScannedValueReadsTheFileAgainAndRefusesAChangedSource) {
    const std::string project = temp.mkdir("project");
    const std::string file = temp.write("project/.env", "API_TOKEN=scanned-value\n");
    auto model = start();
    // The answer has to be in place before chooseSources, which takes the folder to scan from the
    // panel.
    panel.answer = std::vector<std::string>{project};
    model->chooseSources();
    // The scan can outlast the call that starts it, so the report is read only once scanning has
    // ended.
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    ASSERT_EQ(model->report().observations.size(), 1u);
    EditorRequest copy;
    // Carrying an observation makes the save an import from that file instead of a use of the
    // typed value.
    copy.observation = model->report().observations[0];
    const std::string source = copy.observation->source();
    // Compared in canonical form because the same file can be reached by different spellings, for
    // instance when the temporary folder lies behind a symbolic link.
    EXPECT_EQ(fs::canonical(source), fs::canonical(file));

    // The typed value is not what is stored: the file's value is.
    ASSERT_TRUE(model->save(copy, "API_TOKEN", "Atlas", EnvironmentScope::development,
                            VariableKind::secret, "typed-value"));
    expectLastEvents(*model,
                     {{AuditAction::saveRequested, "API_TOKEN", "Atlas / Development"},
                      {AuditAction::sourceRead, source, "Explicit import; original file retained"},
                      {AuditAction::saved, "API_TOKEN",
                       "Atlas / Development / Secret; version " + iso8601(*clock)}});
    const std::optional<VariableMetadata> saved = stored(*model, "API_TOKEN", "Atlas");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(vault->value(saved->id).view() == "scanned-value");

    // The same observation is used again after the file's content has changed. The save goes to
    // another project, Studio, so it cannot be refused as a duplicate of the Atlas record, and the
    // changed source is the one reason left.
    temp.write("project/.env", "API_TOKEN=edited-value\n");
    EXPECT_FALSE(model->save(copy, "API_TOKEN", "Studio", EnvironmentScope::development,
                             VariableKind::secret, "typed-value"));
    expectLastEvents(*model,
                     {{AuditAction::saveRequested, "API_TOKEN", "Studio / Development"},
                      {AuditAction::sourceReadFailed, source, "Import failed or source changed"},
                      {AuditAction::failed, "API_TOKEN", kSaveFailed}});
    EXPECT_EQ(model->error(), "The source changed since the scan. Scan again before importing.");
    // The first import is still the one record in the vault, so the refused one stored neither the
    // edited nor the typed value.
    EXPECT_EQ(vault->list().size(), 1u);
}

TEST_F(ModelTest, WithTheLogFailingSaveDeleteAndRevealChangeNothing) {
    ASSERT_EQ(::mkdir(logFolder().c_str(), 0755), 0);
    // mkdir applies the process umask to its mode, so 0755 could become 0700 under a umask of 077.
    // chmod sets the exact bits, and the folder must have them before the model starts.
    ASSERT_EQ(::chmod(logFolder().c_str(), 0755), 0);
    AppEnvironment env = environment();
    const VariableMetadata existing{
        Uuid::random(),       "LOG_LEVEL", "Atlas", EnvironmentScope::development,
        VariableKind::config, *clock,      *clock};
    // Written straight to the vault, because a save through the model is refused while the log is
    // unavailable. It gives the deletion and the reveal below a real record to work on.
    vault->save(existing, "debug");
    auto model = start(std::move(env));
    ASSERT_TRUE(model->auditFailure());
    const std::string unsafe =
        "Audit storage is unavailable or has unsafe ownership, links, or permissions.";

    EXPECT_FALSE(model->save(EditorRequest{}, "API_TOKEN", "Atlas", EnvironmentScope::development,
                             VariableKind::secret, "value"));
    EXPECT_EQ(model->error(), unsafe);
    model->clearError();
    // The result of a deletion is read from the error and the vault, so the error of the refused
    // save is cleared first.
    model->remove(existing);
    EXPECT_EQ(model->error(), unsafe);
    // One comparison covers both refusals: API_TOKEN was not added and LOG_LEVEL was not removed.
    EXPECT_EQ(vault->list(), std::vector<VariableMetadata>{existing});

    // Viewing a value still asks who is there first, then refuses the same way.
    model->clearError();
    model->reveal(existing);
    ASSERT_TRUE(waitUntil([&] { return !model->authenticating(); }));
    EXPECT_EQ(authenticator.calls, 1);
    EXPECT_EQ(model->error(), unsafe);
    EXPECT_FALSE(model->revealed());
    EXPECT_TRUE(model->events().empty());
}

class RevealTest : public ModelTest {
protected:
    VariableMetadata saveConfig(AppModel& model, const std::string& name,
                                const std::string& value) {
        // EXPECT and not ASSERT, since a fatal assertion can be used only in a function returning
        // void. If the save failed, value() below throws on the empty optional and ends the test
        // there.
        EXPECT_TRUE(model.save(EditorRequest{}, name, "Atlas", EnvironmentScope::development,
                               VariableKind::config, value));
        return stored(model, name, "Atlas").value();
    }

    static bool shows(const AppModel& model, const VariableMetadata& record,
                      std::string_view value) {
        // The id is compared as well as the text, so another record holding the same value does
        // not count. The first test keeps the later ones from reading an empty optional.
        return model.revealed() && model.revealed()->id == record.id &&
               model.revealed()->value.view() == value;
    }
};

TEST_F(RevealTest, AValueIsShownOnlyAfterAuthenticationAndHiddenAfterTheDuration) {
    AppEnvironment env = environment();
    // Short enough to wait out in a test. It must be set before the environment is moved into
    // start.
    env.revealDuration = milliseconds(200);
    auto model = start(std::move(env));
    const VariableMetadata config = saveConfig(*model, "LOG_LEVEL", "debug");
    const std::size_t before = model->events().size();

    model->reveal(config);
    // reveal returns while the prompt is still open, so at this point nothing may be shown yet.
    EXPECT_TRUE(model->authenticating());
    EXPECT_FALSE(model->revealed());
    ASSERT_TRUE(waitUntil([&] { return model->revealed().has_value(); }));
    EXPECT_FALSE(model->authenticating());
    EXPECT_TRUE(shows(*model, config, "debug"));
    EXPECT_EQ(authenticator.calls, 1);
    EXPECT_EQ(conversation.reason, "View a configuration value in Korvanta.");
    // Exactly one event is added by the whole reveal, so the prompt that succeeded is not logged
    // separately.
    ASSERT_EQ(model->events().size(), before + 1);
    expectLastEvents(*model, {{AuditAction::configRead, "LOG_LEVEL",
                               "Configuration revealed for up to 20 seconds"}});

    // Nothing here asks the model to hide the value, so the wait ends only when the countdown
    // does.
    ASSERT_TRUE(waitUntil([&] { return !model->revealed(); }));
    EXPECT_FALSE(model->error());
}

TEST_F(RevealTest, SecretsAreNeverRevealedAndRefusedAuthenticationShowsNothing) {
    auto model = start();
    ASSERT_TRUE(model->save(EditorRequest{}, "API_TOKEN", "Atlas", EnvironmentScope::development,
                            VariableKind::secret, "secret-value"));
    const VariableMetadata secret = stored(*model, "API_TOKEN", "Atlas").value();
    const VariableMetadata config = saveConfig(*model, "LOG_LEVEL", "debug");
    const std::size_t before = model->events().size();

    model->reveal(secret);
    EXPECT_FALSE(model->authenticating());
    // Runs whatever reveal may have queued, so a prompt started with a delay would be counted
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(authenticator.calls, 0);

    // A cancel sets no error; each attempt is recorded against the variable, never with what
    // was typed.
    struct Case {
        // An empty optional stands for a cancelled prompt, as opposed to a typed text that is
        // wrong.
        std::optional<std::string> typed;
        std::optional<std::string> error;
        AuditAction recorded;
        std::string detail;
    };
    for (const Case& test : {Case{std::nullopt, std::nullopt, AuditAction::authenticationCancelled,
                                  "The prompt was cancelled; nothing was shown"},
                             Case{std::string("wrong"), "Authentication failure",
                                  AuditAction::authenticationFailed, "Authentication failure"}}) {
        model->clearError();
        conversation.answer = test.typed;
        model->reveal(config);
        ASSERT_TRUE(waitUntil([&] { return !model->authenticating(); }));
        EXPECT_EQ(model->error(), test.error);
        EXPECT_EQ(model->events().back().action, test.recorded);
        EXPECT_EQ(model->events().back().subject, "LOG_LEVEL");
        EXPECT_EQ(model->events().back().detail, test.detail);
    }
    // One call for each case; the attempt on the secret added none. In the same way the two events
    // counted below leave no room for one about the secret.
    EXPECT_EQ(authenticator.calls, 2);
    EXPECT_FALSE(model->revealed());
    EXPECT_EQ(model->events().size(), before + 2);
}

TEST_F(RevealTest, ANewerRevealReplacesTheValueAndRestartsTheCountdown) {
    AppEnvironment env = environment();
    const milliseconds duration(1500);
    env.revealDuration = duration;
    auto model = start(std::move(env));
    const VariableMetadata first = saveConfig(*model, "LOG_LEVEL", "debug");
    const VariableMetadata second = saveConfig(*model, "REGION", "eu-west");

    model->reveal(first);
    ASSERT_TRUE(waitUntil([&] { return shows(*model, first, "debug"); }));
    // Half the duration later, the second reveal starts a fresh countdown.
    const auto half = std::chrono::steady_clock::now() + duration / 2;
    ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() >= half; }));
    // Taken before the request, so the time for authentication counts towards the measured span
    // and can only lengthen it. With 1500 ms, the second request comes about 750 ms after the
    // first value appeared: the old countdown would end about 750 ms after it, a fresh one no
    // sooner than 1500 ms.
    const auto secondRequested = std::chrono::steady_clock::now();
    model->reveal(second);
    ASSERT_TRUE(waitUntil([&] { return shows(*model, second, "eu-west"); }));
    ASSERT_TRUE(waitUntil([&] { return !model->revealed(); }));
    // Had the first countdown still run, the value would have gone half a duration early.
    EXPECT_GE(std::chrono::steady_clock::now() - secondRequested, duration);
}

TEST_F(RevealTest, DeletingHidesAnyRevealedValue) {
    auto model = start();
    const VariableMetadata shown = saveConfig(*model, "LOG_LEVEL", "debug");
    const VariableMetadata other = saveConfig(*model, "REGION", "eu-west");
    // The value on show belongs to LOG_LEVEL, while REGION is the record deleted below. Hiding
    // therefore must not depend on the two being the same.
    model->reveal(shown);
    ASSERT_TRUE(waitUntil([&] { return model->revealed().has_value(); }));

    // The record handed over is the model's own element, which the deletion replaces.
    const auto held =
        std::find_if(model->variables().begin(), model->variables().end(),
                     [&](const VariableMetadata& variable) { return variable.id == other.id; });
    ASSERT_NE(held, model->variables().end());
    model->remove(*held);
    EXPECT_FALSE(model->revealed());
    // The name is written out because held may no longer be valid once the deletion has changed
    // the list.
    expectLastEvents(*model, {{AuditAction::deleteRequested, "REGION",
                               "Vault entry only; source files and provider credential unchanged"},
                              {AuditAction::deleted, "REGION", "Atlas / Development"}});
    EXPECT_FALSE(stored(*model, "REGION", "Atlas"));
    EXPECT_EQ(vault->list().size(), 1u);
    EXPECT_FALSE(model->error());
}

TEST_F(RevealTest, DemoModeRevealsWithoutAPrompt) {
    auto model = start(true);
    const auto config = std::find_if(
        model->variables().begin(), model->variables().end(),
        [](const VariableMetadata& variable) { return variable.kind == VariableKind::config; });
    ASSERT_NE(config, model->variables().end());
    model->reveal(*config);
    // Even without a prompt the value is waited for, not expected at once when reveal returns.
    ASSERT_TRUE(waitUntil([&] { return model->revealed().has_value(); }));
    EXPECT_TRUE(shows(*model, *config, "demo"));
    EXPECT_EQ(authenticator.calls, 0);
    EXPECT_FALSE(model->authenticating());
    EXPECT_EQ(model->events().back().action, AuditAction::configRead);
}

} // namespace
} // namespace korvanta::testing
