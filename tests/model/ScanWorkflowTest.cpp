/*
 * Runs AppModel through whole scans and checks the report, the derived groups, the event list and
 * the log on disk. Most tests write files into the temporary folder, script the open panel's
 * answer and call chooseSources, which starts a scan without a separate call to scan. The scan
 * reads on its own thread and its result arrives through the Qt event loop, so checks made before
 * waitUntil see a running scan and checks after it see the published result. Observers placed in
 * the environment run on the scan's thread, so they share atomics with the test and have to
 * outlive the model. Tests on labels and selection use a demo model, which never scans.
 */
#include "audit/AuditError.h"
#include "model/ModelFixture.h"
#include "records/Counted.h"

#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace korvanta::testing {
namespace {

namespace fs = std::filesystem;

// The test with the failing log compares model->error() with this whole text, so a change of
// wording in the model must be repeated here.
const std::string kUnsafeStorage =
    "Audit storage is unavailable or has unsafe ownership, links, or permissions.";

// Keeps the order of the events and drops everything else, so a test can compare a whole sequence
// without ids, times or process numbers that change from run to run.
std::vector<AuditAction> actions(const std::vector<AuditEvent>& events) {
    std::vector<AuditAction> result;
    for (const AuditEvent& event : events) {
        result.push_back(event.action);
    }
    return result;
}

// Gives an empty string when the file cannot be opened. A search for text that must be absent
// would then succeed too, so the caller needs another check that the file exists; the first test
// loads the log just before.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the first match, or null when there is none. The pointer leads into the given report and
// is good only as long as that report's observations stay in place. The file is matched by the end
// of its path: "/.env" fits both project/.env and node_modules/pkg/.env but not .env.local, so the
// name has to settle which one is meant.
const Observation* find(const ScanReport& report, std::string_view name, std::string_view file) {
    for (const Observation& observation : report.observations) {
        if (observation.name == name && observation.source().ends_with(file)) {
            return &observation;
        }
    }
    return nullptr;
}

TEST_F(ModelTest, ScanPublishesTheInventoryAndRecordsEveryFile) {
    const std::string project = temp.mkdir("project");
    // Values of 8 bytes or more: shorter ones form no value group and count as no variant.
    temp.write("project/.env", "API_TOKEN=first-secret-value\nLOG_LEVEL=debug-all\n");
    // The token repeats the value from the first file while LOG_LEVEL differs, which is what later
    // gives one variant for the first name and two for the second.
    temp.write("project/sub/.env.local", "API_TOKEN=first-secret-value\nLOG_LEVEL=info-only\n");
    // The name fits no default include pattern, so this file is neither counted nor read and its
    // different API_TOKEN value adds no variant.
    temp.write("project/notes.txt", "API_TOKEN=other\n");
    // Generated folders are scanned by default, so this file counts in the first scan and drops
    // out of the second. It is the only source of the name EMPTY.
    temp.write("project/node_modules/pkg/.env", "EMPTY=\n");
    auto model = start();
    // Both spies must be connected before chooseSources, because the change to scanning happens
    // inside that call.
    QSignalSpy scanningSpy(model.get(), &AppModel::scanningChanged);
    QSignalSpy reportSpy(model.get(), &AppModel::reportChanged);
    panel.answer = std::vector<std::string>{project};

    model->chooseSources();
    EXPECT_EQ(panel.title, "Choose environment sources");
    EXPECT_TRUE(panel.message.ends_with("Files are read without executing them. Hidden files "
                                        "are shown."));
    // No events have been processed since the call, so the result cannot have been delivered yet
    // and the state of a running scan can be checked without a race.
    EXPECT_TRUE(model->scanning());
    EXPECT_TRUE(model->scanControl());
    EXPECT_FALSE(model->hasScanned());
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    // One change when the scan starts and one when it ends; the report changes once, with the
    // result, and not for each file.
    EXPECT_EQ(scanningSpy.count(), 2);
    EXPECT_EQ(reportSpy.count(), 1);
    EXPECT_FALSE(model->scanControl());
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(model->hasScanned());

    const ScanReport& report = model->report();
    EXPECT_EQ(report.filesScanned, 3u);
    // Two assignments in .env, two in .env.local and the empty one in node_modules make five.
    ASSERT_EQ(report.observations.size(), 5u);
    // The scanner's last progress report comes in before the result.
    EXPECT_EQ(model->scanProgress().files, 3u);
    EXPECT_EQ(model->scanProgress().assignments, 5u);
    const std::vector<AuditEvent>& events = model->events();
    // The session, the start of the scan, three file reads and the completion make six.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(actions(events),
              (std::vector<AuditAction>{AuditAction::sessionStarted, AuditAction::scanStarted,
                                        AuditAction::sourceRead, AuditAction::sourceRead,
                                        AuditAction::sourceRead, AuditAction::scanCompleted}));
    EXPECT_EQ(events[1].subject, "Selected sources");
    EXPECT_EQ(events[1].detail, "1 source; no count, depth, or file-size cutoff");
    std::vector<std::string> read;
    for (std::size_t index = 2; index < 5; ++index) {
        read.push_back(events[index].subject);
        EXPECT_EQ(events[index].detail, "Environment inventory scan");
    }
    // The order in which the scanner visits the files is not part of the contract, so the subjects
    // are sorted before they are compared.
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, (std::vector<std::string>{project + "/.env", project + "/node_modules/pkg/.env",
                                              project + "/sub/.env.local"}));
    EXPECT_EQ(events[5].detail,
              "3 files; 5 assignments; " + std::to_string(report.notices.size()) + " notices");
    // A second AuditLog reads the file afresh, which shows that the events reached the disk and
    // not just the model's list.
    EXPECT_TRUE(sameEvents(AuditLog(logFolder()).load(), events));
    // The log may name files but must never hold a value that was read from them.
    EXPECT_EQ(readFile(logFolder() + "/audit.jsonl").find("first-secret-value"), std::string::npos);

    // The same value in two files is one variant; two different values are two; an empty
    // value counts as one of its own.
    EXPECT_EQ(model->nameVariants(),
              (std::map<std::string, int>{{"API_TOKEN", 1}, {"EMPTY", 1}, {"LOG_LEVEL", 2}}));
    const Observation* token = find(report, "API_TOKEN", "/.env");
    const Observation* empty = find(report, "EMPTY", "/.env");
    ASSERT_TRUE(token && empty);
    // An empty value gets no group, so it is related to nothing, not even to itself.
    EXPECT_FALSE(empty->valueGroup);
    EXPECT_TRUE(model->related(*empty).empty());
    const std::vector<Observation> related = model->related(*token);
    // The related list includes the observation that was asked about: the token in .env and its
    // twin in .env.local make two.
    ASSERT_EQ(related.size(), 2u);
    EXPECT_NE(std::find(related.begin(), related.end(), *token), related.end());
    // The shared token, debug-all and info-only each form a group, so a value used just once
    // counts here as well.
    EXPECT_EQ(model->reuseGroups().size(), 3u);

    // Generated folders stay out once asked; the previous inventory stays until the new one.
    model->setExcludeGenerated(true);
    model->scan();
    EXPECT_TRUE(model->hasScanned());
    EXPECT_EQ(model->report().filesScanned, 3u);
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    // The .env under node_modules is gone, which leaves .env and .env.local, and EMPTY disappears
    // along with its only file.
    EXPECT_EQ(model->report().filesScanned, 2u);
    EXPECT_EQ(model->nameVariants().count("EMPTY"), 0u);
}

TEST_F(ModelTest, PerFileEventsOlderThanTheRetentionStayOutOfTheList) {
    temp.write("a/.env", "A=1\n");
    // The model's clock runs eight days ahead of the scanner's file access times.
    *clock += std::chrono::hours(24 * 8);
    auto model = start();
    panel.answer = std::vector<std::string>{temp / "a"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    // The sourceRead event carries the real access time, eight days behind the model's clock and
    // so beyond the default retention of seven days. The scan's start and completion are stamped
    // by the model's own clock and stay.
    EXPECT_EQ(actions(model->events()),
              (std::vector<AuditAction>{AuditAction::sessionStarted, AuditAction::scanStarted,
                                        AuditAction::scanCompleted}));
    // The file still holds the read event: four entries on disk against three in the list.
    // Filtering the list does not by itself remove anything from the log.
    EXPECT_EQ(actions(AuditLog(logFolder()).load()),
              (std::vector<AuditAction>{AuditAction::sessionStarted, AuditAction::scanStarted,
                                        AuditAction::sourceRead, AuditAction::scanCompleted}));
}

TEST_F(ModelTest, ScanIsRefusedSilentlyWithoutSourcesOrWhileRunning) {
    auto model = start();
    // With no sources the call returns without an error and without an event, so the session's
    // start remains the only entry.
    model->scan();
    EXPECT_FALSE(model->scanning());
    EXPECT_EQ(model->events().size(), 1u);

    temp.write("a/.env", "A=1\n");
    temp.write("b/.env", "B=2\n");
    temp.write("c/.env", "C=3\n");
    panel.answer = std::vector<std::string>{temp / "a", temp / "b", temp / "c"};
    model->chooseSources();
    // chooseSources has already started a scan, so both calls must be dropped. If they were queued
    // instead, more than one scanStarted event would show up below.
    model->scan();
    model->scan();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    const auto& events = model->events();
    EXPECT_EQ(std::count_if(
                  events.begin(), events.end(),
                  [](const AuditEvent& event) { return event.action == AuditAction::scanStarted; }),
              1);
    // Index 1 follows the session's start and is the scan's start. Its text uses the plural here,
    // against "1 source" in the first test.
    EXPECT_EQ(events[1].detail, "3 sources; no count, depth, or file-size cutoff");
    EXPECT_FALSE(model->error());
}

TEST_F(ModelTest, ChoosingSourcesAddsOnlyNewOnesAndStoresThem) {
    temp.write("a/.env", "A=1\n");
    temp.write("b/.env", "B=2\n");
    auto model = start();
    // A cancelled panel leaves everything as it was: no source, no scan, and not even a settings
    // file on disk.
    panel.answer = std::nullopt;
    model->chooseSources();
    EXPECT_EQ(panel.calls, 1);
    EXPECT_TRUE(model->sources().empty());
    EXPECT_FALSE(model->scanning());
    EXPECT_FALSE(fs::exists(settingsFile()));

    panel.answer = std::vector<std::string>{temp / "a"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    // Source a is already known, so only b is added, at the end. The list stays a, b although the
    // panel returned b first.
    panel.answer = std::vector<std::string>{temp / "b", temp / "a"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    // Choosing nothing but a known source still starts a scan, which is why three completed scans
    // are expected below while only two choices added something.
    panel.answer = std::vector<std::string>{temp / "a"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    const std::vector<std::string> expected{temp / "a", temp / "b"};
    EXPECT_EQ(model->sources(), expected);
    const auto& events = model->events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const AuditEvent& event) {
                                return event.action == AuditAction::scanCompleted;
                            }),
              3);

    // A fresh copy of the settings file, so nothing cached in this process answers.
    const std::string copy = temp.mkdir("copied-config");
    fs::copy(configHome, copy, fs::copy_options::recursive);
    // The folder must be switched before the new model starts, since the stored sources are read
    // during start-up.
    useConfigFolder(copy);
    EXPECT_EQ(start()->sources(), expected);
}

TEST_F(ModelTest, RemovingSourcesClearsTheInventoryAndRescansTheRest) {
    temp.write("a/.env", "A=1\n");
    temp.write("b/.env", "B=2\n");
    auto model = start();
    panel.answer = std::vector<std::string>{temp / "a", temp / "b"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    ASSERT_EQ(model->report().observations.size(), 2u);
    // A selection is made first, so that the removal has to cope with a selected observation from
    // the old inventory.
    model->setSelectedObservation(model->report().observations[0].id());

    // Removal drops the old inventory at once and starts a scan of what is left. Unlike a plain
    // rescan, which keeps the previous report until the new one arrives, the model must not go on
    // showing variables from a source that was taken out.
    model->removeSource(temp / "a");
    EXPECT_EQ(model->sources(), std::vector<std::string>{temp / "b"});
    EXPECT_FALSE(model->hasScanned());
    EXPECT_TRUE(model->report().observations.empty());
    EXPECT_TRUE(model->nameVariants().empty());
    EXPECT_TRUE(model->scanning());
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    ASSERT_EQ(model->report().observations.size(), 1u);
    EXPECT_EQ(model->report().observations[0].name, "B");
    // Something is selected again once the new inventory is in, although the previous one was
    // cleared.
    EXPECT_TRUE(model->selectedObservation());

    const std::size_t eventCount = model->events().size();
    // With the last source gone there is nothing to scan, so the model returns to its unscanned
    // state and records no further event.
    model->removeSource(temp / "b");
    EXPECT_TRUE(model->sources().empty());
    EXPECT_FALSE(model->hasScanned());
    EXPECT_FALSE(model->scanning());
    EXPECT_TRUE(model->report().observations.empty());
    EXPECT_TRUE(model->reuseGroups().empty());
    EXPECT_EQ(model->events().size(), eventCount);

    const std::string copy = temp.mkdir("copied-config");
    fs::copy(configHome, copy, fs::copy_options::recursive);
    useConfigFolder(copy);
    EXPECT_TRUE(start()->sources().empty());
}

TEST_F(ModelTest, ALogThatFailsMidScanStopsTheScanAndRefusesTheNext) {
    temp.write("a/.env", "A=1\n");
    temp.write("b/.env", "B=2\n");
    const std::string log = logFolder() + "/audit.jsonl";
    const std::string moved = logFolder() + "/moved.jsonl";
    AppEnvironment env = environment();
    std::atomic<int> accesses = 0;
    // Only the first access swaps the log. The rename has to come first, because the link can be
    // created only once the name is free. The log does not follow symbolic links, so the swap
    // makes recording fail while the scan is under way.
    env.scanAccessObserver = [&](const SourceAccess&) {
        if (accesses++ == 0) {
            fs::rename(log, moved);
            fs::create_symlink(moved, log);
        }
    };
    auto model = start(std::move(env));
    panel.answer = std::vector<std::string>{temp / "a/.env", temp / "b/.env"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));

    // The scan must end before it opens b/.env, because no file may be read that cannot be
    // recorded.
    EXPECT_EQ(accesses, 1);
    ASSERT_TRUE(model->auditFailure());
    // The failure is reported as an audit failure and a notice in the report, not as an error, and
    // what was read up to then is still published.
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(model->hasScanned());
    const auto& notices = model->report().notices;
    EXPECT_NE(std::find(notices.begin(), notices.end(), "Activity logging failed; scan stopped."),
              notices.end());
    // The first read is in the list, but no scanCompleted follows it.
    EXPECT_EQ(actions(model->events()),
              (std::vector<AuditAction>{AuditAction::sessionStarted, AuditAction::scanStarted,
                                        AuditAction::sourceRead}));
    EXPECT_EQ(model->events()[2].subject, temp / "a/.env");

    // Once the log has failed, a scan asked for is turned down before it starts. This time the
    // reason does appear as an error, and the list stays at three events.
    model->scan();
    EXPECT_FALSE(model->scanning());
    EXPECT_EQ(model->error(), kUnsafeStorage);
    EXPECT_EQ(model->events().size(), 3u);
}

TEST_F(ModelTest, StoppingAScanPublishesThePartialReport) {
    for (int index = 0; index < 4; ++index) {
        temp.write("tree/" + std::to_string(index) + "/.env", "NAME=value\n");
    }
    AppEnvironment env = environment();
    // Declared before the model so that it is destroyed after it: the observer holds a pointer to
    // this object for as long as a scan can run.
    StopAtFirstFile stopper;
    stopper.attach(env);
    auto model = start(std::move(env));
    panel.answer = std::vector<std::string>{temp / "tree"};
    model->chooseSources();
    ASSERT_TRUE(model->scanControl());
    // The observer spins at the first file until this pointer is set, so the scan cannot run to
    // its end before it is cancelled. Without this line it would wait forever and the test with
    // it.
    stopper.control = model->scanControl().get();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));

    EXPECT_TRUE(model->report().cancelled);
    EXPECT_TRUE(model->hasScanned());
    // The exact number is left open; what matters is that not all four files were read.
    EXPECT_LT(model->report().filesScanned, 4u);
    const AuditEvent& last = model->events().back();
    EXPECT_EQ(last.action, AuditAction::scanCancelled);
    // A cancelled scan uses the same three-part detail as a completed one, with the counts of the
    // partial report.
    EXPECT_EQ(last.detail,
              counted(model->report().filesScanned, "file", "files") + "; " +
                  counted(model->report().observations.size(), "assignment", "assignments") + "; " +
                  counted(model->report().notices.size(), "notice", "notices"));
}

TEST_F(ModelTest, ReleasingTheModelDuringAScanStopsTheScan) {
    for (int index = 0; index < 50; ++index) {
        temp.write("tree/" + std::to_string(index) + "/.env", "NAME=value\n");
    }
    AppEnvironment env = environment();
    // Captured by reference in the observer, so it must be declared before the model and outlive
    // the scan's thread.
    std::atomic<int> accesses = 0;
    env.scanAccessObserver = [&](const SourceAccess&) {
        ++accesses;
    };
    auto model = start(std::move(env));
    panel.answer = std::vector<std::string>{temp / "tree"};
    model->chooseSources();
    ASSERT_TRUE(model->scanning());
    // The release waits for the scan's thread, so no file is read after it and nothing the
    // thread queued reaches the released model (the sanitizers would see that).
    model.reset();
    // How many of the 50 files were read by now depends on timing. The test therefore takes the
    // count after the release and only asks that it no longer moves.
    const int seen = accesses;
    // Deliver anything still queued and leave a stray thread 20 milliseconds to show itself before
    // the count is compared.
    QCoreApplication::processEvents();
    QThread::msleep(20);
    EXPECT_EQ(accesses, seen);
}

TEST_F(ModelTest, SourceLabelIsRelativeToTheDeepestSourceOrHome) {
    const char* savedHome = std::getenv("HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string home = savedHome ? savedHome : "";
    ::setenv("HOME", "/Users/me", 1);
    // In demo mode choosing sources does not scan them, so the paths need not exist.
    auto model = start(true);
    // The list holds a source nested in another, a single file as a source, and "ap", a mere
    // beginning of "app" and "apple".
    panel.answer = std::vector<std::string>{"/Users/me/code", "/Users/me/code/app",
                                            "/Users/me/notes/.env", "/Users/me/code/ap"};
    model->chooseSources();
    // The deepest source that contains the path wins: code/app/.env becomes ".env" through
    // code/app, not "app/.env" through code. Sources match whole folder names, so code/apple is
    // labelled from code and codex belongs to no source. A path that is itself a source falls back
    // to the home form. Home is replaced only at the start of a path and only once, and
    // /Users/meadow is not inside /Users/me. The Atlas path resolves through a source the demo
    // model brings along.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/Users/me/code/app/.env", ".env"},
        {"/Users/me/code/web/.env", "web/.env"},
        {"/Users/me/code/apple/.env", "apple/.env"},
        {"/Users/me/notes/.env", "~/notes/.env"},
        {"/Users/me/codex/.env", "~/codex/.env"},
        {"/srv/Users/me/x/.env", "/srv/Users/me/x/.env"},
        {"/Users/me/x/Users/me/.env", "~/x/Users/me/.env"},
        {"/Users/meadow/.env", "/Users/meadow/.env"},
        {"/Users/me/Users/me/.env", "~/Users/me/.env"},
        {"/Demo/Projects/Atlas/.env.local", ".env.local"},
        {"/opt/.env", "/opt/.env"},
    };
    // EXPECT lets the loop run on after a mismatch, so the code below still restores HOME for
    // later tests in this process.
    for (const auto& [path, label] : cases) {
        EXPECT_EQ(model->sourceLabel(path), label) << path;
    }
    // An unset variable has to be unset again, because an empty HOME is not the same as none.
    if (savedHome) {
        ::setenv("HOME", home.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

TEST_F(ModelTest, ShowSelectsTheObservationOnTheInventoryPage) {
    auto model = start(true);
    model->setPage(Page::activity);
    // This text does not occur in the name of the observation shown below, NEXT_PUBLIC_API_KEY, so
    // show has to clear the search or the selected row could stay filtered out.
    model->setSearch("STRIPE");
    const Observation observation = model->report().observations[1];
    model->show(observation);
    EXPECT_EQ(model->search(), "");
    EXPECT_EQ(model->selectedObservation(), observation.id());
    EXPECT_EQ(model->page(), Page::discovery);
}

TEST_F(ModelTest, AutoScanRescansWhileOn) {
    temp.write("a/.env", "A=1\n");
    AppEnvironment env = environment();
    // The short interval lets several automatic scans happen within the test. Automatic scanning
    // stays off until setAutoScan, so the single completed scan below comes from chooseSources.
    env.autoScanInterval = std::chrono::milliseconds(5);
    auto model = start(std::move(env));
    panel.answer = std::vector<std::string>{temp / "a"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    const auto completed = [&] {
        const auto& events = model->events();
        return std::count_if(events.begin(), events.end(), [](const AuditEvent& event) {
            return event.action == AuditAction::scanCompleted;
        });
    };
    ASSERT_EQ(completed(), 1);
    model->setAutoScan(true);
    // At least three means two or more automatic scans after the first. An exact number would be
    // fragile, as another scan may finish before the condition is checked again.
    ASSERT_TRUE(waitUntil([&] { return completed() >= 3; }));
    model->setAutoScan(false);
    // Switching off does not have to cut short a scan already running, so it may finish before the
    // final count is taken.
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    const auto afterStop = completed();
    // Twenty rounds of at least 5 milliseconds cover about 100 milliseconds, many times the
    // interval, so a timer that was still running would show up as another completed scan.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    EXPECT_EQ(completed(), afterStop);
}

} // namespace
} // namespace korvanta::testing
