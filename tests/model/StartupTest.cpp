/*
 * Starts AppModel over prepared settings, log folders, vaults and clocks and checks what it holds
 * right after construction. Settings, stored variables and the log are read while the model is
 * built, so each test arranges files and environment variables before it calls start. A log or a
 * vault that fails does not stop start-up; the model keeps the failure as auditFailure or error
 * and goes on with the rest. Several tests start one model after another over the same folders and
 * move the shared clock in between, so what a later model shows has come from disk.
 */
#include "audit/AuditError.h"
#include "model/ModelFixture.h"
#include "scanner/ScanOptions.h"
#include "vault/KeyringVault.h"

#include <cstdint>
#include <fstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace korvanta::testing {
namespace {

namespace fs = std::filesystem;

// Compared with auditFailure() as a whole, so it must match the model's wording exactly.
const std::string kUnsafeStorage =
    "Audit storage is unavailable or has unsafe ownership, links, or permissions.";

TEST_F(ModelTest, DemoStartSeedsSampleDataAndTouchesNoDisk) {
    auto model = start(true);

    // The seeded list stands in for a history and is held in memory only; the end of this test
    // checks that no log folder appeared.
    ASSERT_EQ(model->events().size(), 3u);
    EXPECT_EQ(model->events()[0].action, AuditAction::sessionStarted);
    EXPECT_EQ(model->events()[0].subject, "Korvanta");
    EXPECT_EQ(model->events()[0].detail,
              "Application activity only. External file access is not monitored.");
    EXPECT_EQ(model->events()[1].action, AuditAction::scanCompleted);
    EXPECT_EQ(model->events()[1].subject, "Sample inventory");
    EXPECT_EQ(model->events()[1].detail, "Demo data · no files scanned");
    EXPECT_EQ(model->events()[2].action, AuditAction::saved);
    EXPECT_EQ(model->events()[2].subject, "DATABASE_URL");
    EXPECT_EQ(model->events()[2].detail, "Demo data · Atlas / Development");
    for (const AuditEvent& event : model->events()) {
        EXPECT_EQ(event.processID, static_cast<std::int32_t>(::getpid()));
    }

    using Row = std::tuple<std::string, std::string, EnvironmentScope, VariableKind>;
    std::vector<Row> rows;
    // Only the fields with fixed content are collected, since ids and times are of no interest
    // here. The expected rows run in order of name across projects, so Studio's GITHUB_TOKEN
    // stands between two Atlas entries.
    for (const VariableMetadata& variable : model->variables()) {
        rows.emplace_back(variable.name, variable.project, variable.scope, variable.kind);
    }
    EXPECT_EQ(
        rows,
        (std::vector<Row>{
            {"API_BASE_URL", "Atlas", EnvironmentScope::development, VariableKind::config},
            {"DATABASE_URL", "Atlas", EnvironmentScope::development, VariableKind::secret},
            {"GITHUB_TOKEN", "Studio", EnvironmentScope::preview, VariableKind::secret},
            {"LOG_LEVEL", "Studio", EnvironmentScope::development, VariableKind::config},
            {"STRIPE_SECRET_KEY", "Atlas", EnvironmentScope::development, VariableKind::secret},
        }));
    EXPECT_EQ(model->projects(), (std::vector<std::string>{"Atlas", "Studio"}));
    // `vault` points at the store that the model now owns, so it can be read only while this model
    // is alive.
    EXPECT_TRUE(vault->value(model->variables()[0].id).view() == "demo");
    EXPECT_TRUE(vault->value(model->variables()[1].id).view() == "fabricated-sample-x");

    EXPECT_EQ(model->sources(),
              (std::vector<std::string>{"/Demo/Projects/Atlas", "/Demo/Projects/Studio"}));
    const std::vector<Observation> expected{
        {"STRIPE_SECRET_KEY",
         "/Demo/Projects/Atlas/.env.local",
         3,
         {Risk::permissions, Risk::plaintext},
         "demo",
         std::nullopt},
        {"NEXT_PUBLIC_API_KEY",
         "/Demo/Projects/Atlas/.env",
         8,
         {Risk::publicSecret, Risk::tracked, Risk::plaintext},
         "demo",
         std::nullopt},
        {"DATABASE_URL",
         "/Demo/Projects/Atlas/.env.local",
         1,
         {Risk::plaintext},
         "demo",
         std::nullopt},
        {"LOG_LEVEL", "/Demo/Projects/Studio/.env", 2, {}, "demo", std::nullopt},
    };
    EXPECT_EQ(model->report().observations, expected);
    // The four observations lie in three different files, as two of them share the Atlas
    // .env.local.
    EXPECT_EQ(model->report().filesScanned, 3u);
    EXPECT_TRUE(model->report().notices.empty());
    EXPECT_TRUE(model->hasScanned());
    EXPECT_TRUE(model->reuseGroups().empty());
    EXPECT_TRUE(model->nameVariants().empty());
    EXPECT_FALSE(model->auditFailure());
    EXPECT_FALSE(model->error());
    EXPECT_EQ(model->page(), Page::discovery);

    // Demo mode never scans, and choosing sources neither stores nor scans them.
    model->scan();
    // The folder exists, so a missing path cannot be the reason that no scan starts. It joins the
    // two sample sources in memory, which makes three.
    panel.answer = std::vector<std::string>{temp.path()};
    model->chooseSources();
    EXPECT_FALSE(model->scanning());
    EXPECT_EQ(model->events().size(), 3u);
    EXPECT_EQ(model->sources().size(), 3u);
    // The new retention applies to this model at once, yet nothing is written: the checks below
    // find neither a settings folder nor a log folder.
    model->applySettings({"*.env"}, {}, 3);
    EXPECT_EQ(model->retentionDays(), 3);

    EXPECT_FALSE(fs::exists(configHome + "/Korvanta"));
    EXPECT_FALSE(fs::exists(logFolder()));
}

TEST_F(ModelTest, NormalStartRecordsTheSessionAndPrunesExpiredActivity) {
    const auto processID = static_cast<std::int32_t>(::getpid());
    {
        // The block releases the model before the clock moves, so the next start has to load its
        // events from the log.
        auto model = start();
        EXPECT_FALSE(model->auditFailure());
        ASSERT_EQ(model->events().size(), 1u);
        EXPECT_EQ(model->events()[0].action, AuditAction::sessionStarted);
        EXPECT_EQ(model->events()[0].processID, processID);
        // Equality holds because this event was not read back from disk, where times lose some
        // precision.
        EXPECT_EQ(model->events()[0].timestamp, *clock);
        EXPECT_EQ(model->lastActivityCleanup(), *clock);
        EXPECT_EQ(model->retentionDays(), 7);
        EXPECT_EQ(model->includedFilePatterns(), ScanOptions::defaultIncludes());
        EXPECT_EQ(model->excludedFilePatterns(), ScanOptions::defaultExcludes());
        EXPECT_TRUE(model->sources().empty());
        EXPECT_FALSE(model->hasScanned());
        struct stat info {};
        ASSERT_EQ(::stat(logFolder().c_str(), &info), 0);
        // The log folder is created for its owner alone. A folder with wider permissions is
        // refused, as a later test shows.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    *clock += std::chrono::hours(24 * 6);
    {
        auto model = start();
        ASSERT_EQ(model->events().size(), 2u);
        // Both sides were loaded from the same file and went through the same rounding, so plain
        // equality works here without sameEvents.
        EXPECT_EQ(model->events()[0], AuditLog(logFolder()).load()[0]);
    }
    // Eight days after the first session, but the retention counts back from the newest
    // event (the second session, two days old), so a clock set ahead cannot expire it.
    *clock += std::chrono::hours(24 * 2);
    {
        auto model = start();
        // With sessions on days 0, 6 and 8, the newest event found at this start is from day 6.
        // Seven days back from it is day -1, so the event of day 0 survives and the new session
        // makes three.
        ASSERT_EQ(model->events().size(), 3u);
    }
    // Now the newest event is the third session's, and the first is past the retention.
    auto model = start();
    // The newest stored event is now from day 8, which puts the cut-off at day 1. Day 0 is
    // dropped, and days 6 and 8 plus the new session of day 8 make three again.
    ASSERT_EQ(model->events().size(), 3u);
    EXPECT_GT(model->events()[0].timestamp, *clock - std::chrono::hours(24 * 7));
    EXPECT_EQ(model->events()[2].timestamp, *clock);
    EXPECT_TRUE(sameEvents(AuditLog(logFolder()).load(), model->events()));
}

// Writes the settings file as it lies on disk, in QSettings' INI form.
void writeSettings(const std::string& file, const std::string& lines) {
    // An output stream creates the file but not its folders, so they have to be there first.
    fs::create_directories(fs::path(file).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // model reads it. Keys without a group belong under [General] in QSettings' INI form.
    std::ofstream(file) << "[General]\n" << lines;
}

// A retention too long for the clock's range must keep everything, not wrap around into a
// cut-off in the future that would empty the log (188,011 days in nanoseconds wraps around
// to a moment in the 2090s).
TEST_F(ModelTest, AnEnormousRetentionKeepsAllActivity) {
    writeSettings(settingsFile(), "activityRetentionDays=188011\n");
    // The model is released at once; it is started only to leave one session event in the log for
    // the next start to keep or drop.
    start();
    *clock += std::chrono::hours(24);
    auto model = start();
    EXPECT_EQ(model->retentionDays(), 188011);
    EXPECT_EQ(model->events().size(), 2u);
    EXPECT_EQ(AuditLog(logFolder()).load().size(), 2u);
    // Start-up has already pruned once. This asks for the cleanup explicitly as well, which ends
    // later through the event loop and must come to the same result.
    model->maintainActivity(CleanupTiming::now);
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
    EXPECT_FALSE(model->retentionError());
    EXPECT_EQ(AuditLog(logFolder()).load().size(), 2u);
}

TEST_F(ModelTest, StoredSettingsOfTheWrongTypeOrValueFallBackToDefaults) {
    struct Case {
        std::string lines;
        std::int64_t days;
        std::vector<std::string> includes;
        std::vector<std::string> excludes;
    };
    const auto& includes = ScanOptions::defaultIncludes();
    const auto& excludes = ScanOptions::defaultExcludes();
    // A retention must be a whole number of at least 1 that fits 64 signed bits:
    // 9223372036854775807 is kept, one more falls back to 7. Patterns must be a list. QSettings
    // reads a value as a list when it has an unquoted comma, so a lone *.env is a plain string and
    // gives the defaults, while "a,b", c gives two entries. @Invalid() for the excludes yields an
    // empty list, not the defaults.
    const std::vector<Case> cases{
        {"", 7, includes, excludes},
        {"activityRetentionDays=0\n", 7, includes, excludes},
        {"activityRetentionDays=-4\n", 7, includes, excludes},
        {"activityRetentionDays=soon\n", 7, includes, excludes},
        {"activityRetentionDays=@Variant(\\0\\0\\0\\x1\\x1)\n", 7, includes, excludes},
        {"activityRetentionDays=30\n", 30, includes, excludes},
        {"activityRetentionDays=9223372036854775807\n", INT64_MAX, includes, excludes},
        {"activityRetentionDays=9223372036854775808\n", 7, includes, excludes},
        {"includedFilePatterns=*.env\n", 7, includes, excludes},
        {"includedFilePatterns=12\n", 7, includes, excludes},
        {"includedFilePatterns=*.env, .envrc\nexcludedFilePatterns=@Invalid()\n",
         7,
         {"*.env", ".envrc"},
         {}},
        {"excludedFilePatterns=\"a,b\", c\n", 7, includes, {"a,b", "c"}},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.lines);
        // Each case gets a folder of its own, so neither a file nor a value cached by QSettings
        // carries over from the case before.
        const std::string folder = temp.mkdir("config-" + std::to_string(index++));
        useConfigFolder(folder);
        writeSettings(folder + "/Korvanta/Korvanta.conf", test.lines);
        auto model = start();
        EXPECT_EQ(model->retentionDays(), test.days);
        EXPECT_EQ(model->includedFilePatterns(), test.includes);
        EXPECT_EQ(model->excludedFilePatterns(), test.excludes);
    }
}

TEST_F(ModelTest, AnUnsafeLogFolderRefusesRecordingButStartUpGoesOn) {
    ASSERT_EQ(::mkdir(logFolder().c_str(), 0755), 0);
    // The mode given to mkdir is reduced by the process's umask, so chmod sets it exactly. Others
    // can then read the folder, which the log does not accept.
    ASSERT_EQ(::chmod(logFolder().c_str(), 0755), 0);
    writeSettings(settingsFile(), "sourcePaths=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\n\\0\\0"
                                  "\\0\\x2\\0\\x61)\n");
    AppEnvironment env = environment();
    VariableMetadata stored{
        Uuid::random(),       "LOG_LEVEL", "Atlas", EnvironmentScope::development,
        VariableKind::config, *clock,      *clock};
    // environment() has just created the vault that `vault` points to, so the variable must be
    // saved after that call. Moving the environment into the model passes on ownership but leaves
    // the store at the same address.
    vault->save(stored, "debug");
    auto model = start(std::move(env));

    EXPECT_EQ(model->auditFailure(), kUnsafeStorage);
    EXPECT_FALSE(model->hasAuditLog());
    EXPECT_TRUE(model->events().empty());
    // Variables and sources do not depend on the log, so both are loaded although recording is
    // refused.
    EXPECT_EQ(model->variables(), std::vector<VariableMetadata>{stored});
    // The one stored source path, "a", in the typed list form of a one-element list.
    EXPECT_EQ(model->sources(), std::vector<std::string>{"a"});

    // A scan that cannot be recorded does not start. No error is set here, in contrast to a log
    // that breaks during a scan.
    model->scan();
    EXPECT_FALSE(model->scanning());
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(model->events().empty());

    try {
        model->record(AuditAction::saveRequested, "LOG_LEVEL", "Atlas / Development");
        // Without this line the test would pass if record simply returned.
        ADD_FAILURE() << "recording was not refused";
    } catch (const AuditError& failure) {
        EXPECT_EQ(failure.kind(), AuditError::Kind::unsafeStorage);
    }
    // With no log open there is nothing to clean, so the call returns without starting any work.
    model->maintainActivity(CleanupTiming::now);
    EXPECT_FALSE(model->maintainingActivity());
    // Settings can still be changed; only the cleanup that a shorter retention would call for is
    // left out.
    model->applySettings(ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes(), 2);
    EXPECT_EQ(model->retentionDays(), 2);
    EXPECT_FALSE(model->maintainingActivity());
    // Neither start-up nor the refused calls left a file in the folder.
    EXPECT_TRUE(fs::is_empty(logFolder()));
}

TEST_F(ModelTest, AFailedAppendRefusesEveryLaterRecording) {
    auto model = start();
    ASSERT_FALSE(model->auditFailure());
    // The log file becomes a symbolic link, which the log never follows.
    const std::string log = logFolder() + "/audit.jsonl";
    // The rename frees the name for the link, and the link leads to the real log, so only the
    // refusal to follow it can make the append fail.
    fs::rename(log, logFolder() + "/moved.jsonl");
    fs::create_symlink(logFolder() + "/moved.jsonl", log);

    EXPECT_ANY_THROW(model->record(AuditAction::saveRequested, "A", "B"));
    ASSERT_TRUE(model->auditFailure());
    // An event that could not be written is not shown either, so the list holds just the session's
    // start.
    EXPECT_EQ(model->events().size(), 1u);

    // Repairing the file does not bring recording back.
    fs::remove(log);
    fs::rename(logFolder() + "/moved.jsonl", log);
    try {
        // The file is in order again, but the model remembers the failure and refuses until a new
        // model is started. Otherwise the log could have a gap that nobody notices.
        model->record(AuditAction::saveRequested, "A", "B");
        ADD_FAILURE() << "recording was not refused";
    } catch (const AuditError& failure) {
        EXPECT_EQ(failure.kind(), AuditError::Kind::unsafeStorage);
    }
    // Only the session's start was ever written; neither attempt left an entry.
    EXPECT_EQ(AuditLog(logFolder()).load().size(), 1u);
}

TEST_F(ModelTest, AStoreThatCannotListShowsItsFailureAndStartUpGoesOn) {
    // A keyring store with no session bus to reach: every operation fails as unreachable.
    const char* savedBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before setenv, which may invalidate the pointer from getenv.
    const std::string bus = savedBus ? savedBus : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (temp / "no-bus")).c_str(), 1);
    AppEnvironment env = environment();
    // This assignment destroys the memory vault that environment() created, so the fixture's
    // `vault` pointer must not be used in the rest of this test.
    env.vault = std::make_unique<KeyringVault>("local.korvanta.test.model");
    // The stored variables are listed during start, so the false bus address has to stay set until
    // this call returns and can be restored right after it.
    auto model = start(std::move(env));
    if (savedBus) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // Our text for what happened, with the bus's own words for the cause as its detail, and no
    // status number in either.
    EXPECT_EQ(model->error(), "No Secret Service answers on the session bus, so the login "
                              "keyring cannot be reached.");
    EXPECT_FALSE(model->errorReason().empty());
    EXPECT_EQ(model->errorReason().find("25291"), std::string::npos) << model->errorReason();
    EXPECT_TRUE(model->variables().empty());
    EXPECT_FALSE(model->auditFailure());
    // The vault's failure does not touch the log: the session was recorded as usual.
    EXPECT_EQ(model->events().size(), 1u);
    // Clearing removes the message and its reason together, so no old reason can turn up beside a
    // later error.
    model->clearError();
    EXPECT_FALSE(model->error());
    EXPECT_EQ(model->errorReason(), "");
}

TEST_F(ModelTest, RecordUsesTheGivenProcessAndTime) {
    auto model = start();
    const Timestamp at = *clock - std::chrono::minutes(5);
    // The last two arguments are optional. They let an event name another process and an earlier
    // moment than the current one.
    model->record(AuditAction::launched, "/usr/bin/env", "Atlas / Development", 4242, at);
    ASSERT_EQ(model->events().size(), 2u);
    // The new event comes last although its time lies five minutes before the session's start, so
    // the list follows the order of recording and not the timestamps.
    EXPECT_EQ(model->events()[1].processID, 4242);
    EXPECT_EQ(model->events()[1].timestamp, at);
    // The times read from disk went through a double, so they are compared with the tolerance of
    // sameEvents.
    EXPECT_TRUE(sameEvents(AuditLog(logFolder()).load(), model->events()));
}

} // namespace
} // namespace korvanta::testing
