/*
 * Drives an AppModel through its settings, cleanup and log repair paths, and checks the event
 * list, the scan results and the log on disk. Time comes from the fixture's clock, which the tests
 * move by hand, so hours and days pass at once. A cleanup ends later than the call that starts it,
 * so the tests wait until maintainingActivity() is false before they read what it left.
 */
#include "model/ModelFixture.h"
#include "scanner/ScanOptions.h"

#include <QSignalSpy>
#include <fstream>

namespace korvanta::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::seconds;

TEST_F(ModelTest, ApplyingTheSamePatternsKeepsTheInventoryAndCleansUpAtOnce) {
    auto model = start(true);
    QSignalSpy reportSpy(model.get(), &AppModel::reportChanged);
    *clock += hours(48);
    // Retention counts back from the newest event, so one is recorded now.
    model->record(AuditAction::configRead, "NOW", "Atlas / Development");
    // The patterns are the ones already in force, so just the retention changes. Hence the scan
    // results stay and reportChanged is not sent.
    model->applySettings(ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes(), 1);
    EXPECT_EQ(model->retentionDays(), 1);
    // Read before the event loop turns again: the cleanup has begun inside applySettings, not at
    // the next hourly check.
    EXPECT_TRUE(model->maintainingActivity());
    EXPECT_TRUE(model->hasScanned());
    EXPECT_EQ(model->report().observations.size(), 4u);
    EXPECT_EQ(reportSpy.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
    // The three demo events are two days old, older than the one day now kept.
    ASSERT_EQ(model->events().size(), 1u);
    EXPECT_EQ(model->events()[0].subject, "NOW");
    EXPECT_FALSE(model->retentionError());
    EXPECT_EQ(model->lastActivityCleanup(), *clock);
}

TEST_F(ModelTest, ApplyingChangedPatternsClearsTheInventoryWithoutRescanning) {
    auto model = start(true);
    model->setSelectedObservation(model->report().observations[0].id());
    // Results found with the old patterns no longer fit, so the report, its file count and the
    // selection go together. An empty exclude list is accepted, unlike an empty include list.
    model->applySettings({"*.env"}, {}, 7);
    EXPECT_EQ(model->includedFilePatterns(), std::vector<std::string>{"*.env"});
    EXPECT_TRUE(model->excludedFilePatterns().empty());
    EXPECT_FALSE(model->hasScanned());
    EXPECT_TRUE(model->report().observations.empty());
    EXPECT_EQ(model->report().filesScanned, 0u);
    EXPECT_FALSE(model->selectedObservation());
    EXPECT_FALSE(model->scanning());
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
    // Seven days still cover the three demo events, and applying settings adds no event of its
    // own.
    EXPECT_EQ(model->events().size(), 3u);
}

TEST_F(ModelTest, InvalidSettingsOrARunningScanChangeNothing) {
    temp.write("a/.env", "A=1\n");
    auto model = start();
    // Holds after each refused call: the defaults stay in force, nothing is written to disk, and
    // the refusal sets no error.
    const auto unchanged = [&] {
        EXPECT_EQ(model->retentionDays(), 7);
        EXPECT_EQ(model->includedFilePatterns(), ScanOptions::defaultIncludes());
        EXPECT_FALSE(model->maintainingActivity());
        EXPECT_FALSE(model->error());
        EXPECT_FALSE(fs::exists(settingsFile()));
    };
    // Each of these two calls has one bad argument: zero days here, an empty include list in the
    // next.
    model->applySettings({"*.env"}, {}, 0);
    unchanged();
    model->applySettings({}, {}, 3);
    unchanged();

    panel.answer = std::vector<std::string>{temp / "a"};
    model->chooseSources();
    ASSERT_TRUE(model->scanning());
    // Whatever settings file exists by now is removed, so unchanged() shows whether the next call
    // writes one.
    fs::remove(settingsFile());
    model->applySettings({"*.env"}, {}, 3);
    unchanged();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    EXPECT_TRUE(model->hasScanned());
}

TEST_F(ModelTest, AppliedSettingsAreStoredAndReadBackAfterARestart) {
    {
        auto model = start();
        model->applySettings({"*.env"}, {}, 30);
        // Repeats the settings before the event loop has turned, while the first call's cleanup
        // may still be under way.
        model->applySettings({"*.env"}, {}, 30);
        ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
    }
    // A fresh copy of the settings file, so that nothing cached in this process answers.
    const std::string copy = temp.mkdir("copied-config");
    fs::copy(configHome, copy, fs::copy_options::recursive);
    // Has to come before start(), or the new model would not read the copy.
    useConfigFolder(copy);
    auto model = start();
    EXPECT_EQ(model->includedFilePatterns(), std::vector<std::string>{"*.env"});
    EXPECT_TRUE(model->excludedFilePatterns().empty());
    EXPECT_EQ(model->retentionDays(), 30);
}

TEST_F(ModelTest, MaintenanceRunsHourlyAndRemovesExpiredActivity) {
    AppEnvironment env = environment();
    // The checks run every 5 ms of real time, but whether a cleanup is due depends on the test's
    // clock, so many checks can pass within one simulated hour.
    env.maintenanceCheckInterval = std::chrono::milliseconds(5);
    const Timestamp started = *clock;
    auto model = start(std::move(env));
    QSignalSpy spy(model.get(), &AppModel::maintainingActivityChanged);
    // Expired already, measured back from the newest event (the session's start); the
    // cleanup that removes it waits for the hour.
    model->record(AuditAction::configRead, "OLD", "Atlas / Development", std::nullopt,
                  started - hours(24 * 7) - seconds(1800));
    model->record(AuditAction::configRead, "KEPT", "Atlas / Development", std::nullopt,
                  started - hours(24 * 6));

    *clock = started + seconds(3599);
    model->maintainActivity(CleanupTiming::whenDue);
    // Ten rounds sleep at least 50 ms in total, room for several of the 5 ms checks, and none may
    // start a cleanup one second before the hour.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(model->events().size(), 3u);

    // The loop's next check after the hour runs a cleanup.
    *clock = started + seconds(3600);
    // The signal comes once when a cleanup starts and once when it ends. Waiting for
    // maintainingActivity() to be false would succeed at once, before the cleanup had begun.
    ASSERT_TRUE(waitUntil([&] { return spy.count() >= 2; }));
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
    EXPECT_FALSE(model->retentionError());
    EXPECT_EQ(model->lastActivityCleanup(), started + seconds(3600));
    ASSERT_EQ(model->events().size(), 2u);
    // Events keep the order they were recorded in, not that of their times: KEPT is six days older
    // than the session's start, yet comes second.
    EXPECT_EQ(model->events()[0].action, AuditAction::sessionStarted);
    EXPECT_EQ(model->events()[1].subject, "KEPT");
    EXPECT_TRUE(sameEvents(AuditLog(logFolder()).load(), model->events()));

    // No second cleanup within the next hour.
    const auto cleanups = spy.count();
    *clock = started + seconds(3600 + 3599);
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    EXPECT_EQ(spy.count(), cleanups);
}

TEST_F(ModelTest, RepairingTheLogMovesATornLineAsideAndRecordsAgain) {
    fs::create_directories(logFolder());
    // A folder open to others would be refused for its permissions, and the torn line would never
    // be reached.
    fs::permissions(logFolder(), fs::perms::owner_all, fs::perm_options::replace);
    const auto kept = AuditEvent::make(AuditAction::scanStarted, "kept", "d", 1, *clock);
    std::ofstream(logFolder() + "/audit.jsonl") << encodeLine(kept) << "{\"id\":\"0F6A";
    fs::permissions(logFolder() + "/audit.jsonl", fs::perms(0600), fs::perm_options::replace);
    auto model = start();
    ASSERT_TRUE(model->auditFailure());
    EXPECT_NE(model->auditFailure()->find("unreadable line 2"), std::string::npos);

    model->repairActivityLog();
    EXPECT_FALSE(model->auditFailure());
    EXPECT_FALSE(model->error());
    // The intact event comes first and the repair is recorded after it; no session start is among
    // them.
    ASSERT_EQ(model->events().size(), 2u);
    EXPECT_EQ(model->events()[0].subject, "kept");
    EXPECT_EQ(model->events()[1].action, AuditAction::logRepaired);
    EXPECT_NO_THROW(model->record(AuditAction::configRead, "AFTER", "Atlas / Development"));
    EXPECT_EQ(AuditLog(logFolder()).load().size(), 3u);
}

TEST_F(ModelTest, AFailedCleanupKeepsEverythingAndIsRetried) {
    auto model = start();
    const std::vector<AuditEvent> before = model->events();
    const std::string log = logFolder() + "/audit.jsonl";
    std::ofstream(log, std::ios::app) << "not an event\n";

    *clock += hours(2);
    model->maintainActivity(CleanupTiming::whenDue);
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
    EXPECT_EQ(model->retentionError(),
              "The activity log has an unreadable line 2: it is not a complete JSON object "
              "(perhaps a write cut short). Repairing the log moves such lines unchanged into a "
              "private file beside it.");
    // A failed cleanup does not count as done: the time stays at the session's start, two hours
    // ago.
    EXPECT_EQ(model->lastActivityCleanup(), *clock - hours(2));
    EXPECT_EQ(model->events(), before);
    EXPECT_FALSE(model->auditFailure());

    // The retry clears the old failure when it starts.
    fs::resize_file(log, fs::file_size(log) - std::string("not an event\n").size());
    // The clock has not moved since the failure, yet a cleanup is still due because the last
    // successful one is two hours old.
    model->maintainActivity(CleanupTiming::whenDue);
    EXPECT_TRUE(model->maintainingActivity());
    EXPECT_FALSE(model->retentionError());
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
    EXPECT_FALSE(model->retentionError());
    EXPECT_EQ(model->lastActivityCleanup(), *clock);
}

} // namespace
} // namespace korvanta::testing
