/*
 * Tests scans that log every file access while they run. scan() does the whole job in one call,
 * while begin(), walk() and finish() split it so that the walk can run on another thread. The
 * fixture builds a small tree with two readable matches, a file that does not match and a FIFO
 * whose read fails. The tests use the access callback as a hook inside the scan, to look at the
 * log, cancel the scan or break the log, and then compare the report, the events handed back and
 * the log on disk.
 */
#include "services/ScanService.h"

#include "ServicesFixture.h"
#include "audit/AuditError.h"
#include "records/Counted.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace korvanta::testing {
namespace {

// A test searches the raw log for this text, so it must not also appear in a path, a name or a
// detail that may be logged.
constexpr const char* kValue = "s3cret-value-never-logged";

std::vector<AuditAction> actionsOf(const std::vector<AuditEvent>& events) {
    std::vector<AuditAction> actions;
    for (const AuditEvent& event : events) {
        actions.push_back(event.action);
    }
    return actions;
}

// The log keeps times as seconds in a double: a loaded time may differ from the written one by
// a fraction of a microsecond.
bool sameTime(Timestamp a, Timestamp b) {
    // The earlier time is subtracted from the later one. A plain a - b would be negative, and so
    // pass, whenever b is later, however far apart the two are.
    return (a > b ? a - b : b - a) <= std::chrono::microseconds(1);
}

class ScanServiceTest : public ServicesTest {
protected:
    ScanServiceTest() {
        // The expected numbers come from this tree: two assignments in .env and one in .env.local
        // make 2 files and 3 assignments. The FIFO adds a third, failed access, and notes.txt is
        // not opened because it fits no include pattern. A change here means changing the counts
        // in the tests.
        temp.write("project/.env", std::string("API_TOKEN=") + kValue + "\nLOG_LEVEL=debug\n");
        temp.write("project/sub/.env.local", "PORT=8080\n");
        temp.write("project/notes.txt", "IGNORED=1\n");
        // A FIFO is never opened for reading: its access fails without blocking.
        EXPECT_EQ(::mkfifo((temp / "project/.env.pipe").c_str(), 0600), 0);
    }

    ScanRequest request() const {
        ScanRequest made;
        made.roots = {temp / "project"};
        made.options.includedFilePatterns = ScanOptions::defaultIncludes();
        made.options.excludedFilePatterns = ScanOptions::defaultExcludes();
        return made;
    }
    // Loads the log afresh at each call, so a test sees what has reached the disk and not what a
    // service holds in memory.
    std::vector<AuditEvent> logged() const { return AuditLog(logFolder()).load(); }

    // The base class is built first, so `activity` is already open when the service receives it.
    ScanService service{activity};
    ScanControl control;
};

TEST_F(ScanServiceTest, RecordsTheStartEveryReadInOrderAndTheEnd) {
    // Later counts are relative to this one, so events logged before the scan do not disturb them.
    const std::size_t before = logged().size();
    std::vector<std::size_t> loggedAtEachRead;
    int progressCalls = 0;
    // The callbacks change plain local variables without a lock, so this test depends on the scan
    // not running them at the same time.
    auto scanned = service.scan(request(), control,
                                {[&](const ScanProgress&) { ++progressCalls; },
                                 [&](const SourceAccess&) {
                                     loggedAtEachRead.push_back(logged().size() - before);
                                 }});
    ASSERT_TRUE(scanned) << scanned.error().text;
    const ScanReport& report = scanned->report;
    EXPECT_FALSE(scanned->recordingFailure);
    EXPECT_GT(progressCalls, 0);
    EXPECT_EQ(report.filesScanned, 2u);
    ASSERT_EQ(report.accesses.size(), 3u);

    // Each read's event is on disk before the scan goes on: the start, then one more each time.
    EXPECT_EQ(loggedAtEachRead, (std::vector<std::size_t>{2, 3, 4}));
    const std::vector<AuditEvent> events = logged();
    // The five are scanStarted, three accesses and scanCompleted. Access number `index` is
    // therefore at `index + 1` in `scan`.
    ASSERT_EQ(events.size(), before + 5);
    const std::vector<AuditEvent> scan(events.begin() + static_cast<std::ptrdiff_t>(before),
                                       events.end());
    EXPECT_EQ(scan.front().action, AuditAction::scanStarted);
    EXPECT_EQ(scan.front().subject, "Selected sources");
    EXPECT_EQ(scan.front().detail, "1 source; no count, depth, or file-size cutoff");
    EXPECT_EQ(scan.back().action, AuditAction::scanCompleted);
    // The tree fixes the files and assignments, while the number of notices is taken from the
    // report.
    EXPECT_EQ(scan.back().detail,
              "2 files; 3 assignments; " + counted(report.notices.size(), "notice", "notices"));
    ASSERT_EQ(scanned->accessEvents.size(), report.accesses.size());
    for (std::size_t index = 0; index < report.accesses.size(); ++index) {
        const SourceAccess& access = report.accesses[index];
        const AuditEvent& handed = scanned->accessEvents[index];
        const AuditEvent& onDisk = scan[index + 1];
        SCOPED_TRACE(access.path);
        EXPECT_EQ(handed.action,
                  access.succeeded ? AuditAction::sourceRead : AuditAction::sourceReadFailed);
        EXPECT_EQ(handed.subject, access.path);
        EXPECT_EQ(handed.detail, "Environment inventory scan");
        EXPECT_EQ(handed.timestamp, access.timestamp);
        // Equal ids show that the caller gets the event that was written, not a second one made
        // from the same access.
        EXPECT_EQ(onDisk.id, handed.id);
        EXPECT_TRUE(sameTime(onDisk.timestamp, handed.timestamp));
    }
    // The FIFO counts as an access but not as a scanned file, which is why there are three
    // accesses and two files.
    const auto failed = std::find_if(report.accesses.begin(), report.accesses.end(),
                                     [](const SourceAccess& access) { return !access.succeeded; });
    ASSERT_NE(failed, report.accesses.end());
    EXPECT_TRUE(failed->path.ends_with("/.env.pipe"));
    // The start and the end go through the activity service; the reads are handed back.
    EXPECT_EQ(actionsOf(announced),
              (std::vector<AuditAction>{AuditAction::scanStarted, AuditAction::scanCompleted}));
    // Searching the raw text and not the loaded events also finds a value in a place the loader
    // would skip.
    std::ifstream file(logFolder() / "audit.jsonl");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().find(kValue), std::string::npos);
}

TEST_F(ScanServiceTest, WithoutAWorkingLogNothingIsScanned) {
    const std::string unsafe = AuditError(AuditError::Kind::unsafeStorage).description();
    ActivityService unopened([this] { return time; });
    // This event makes sure there is a log file to break. It is also the one announcement counted
    // at the end, since neither scan may add another.
    ASSERT_TRUE(activity.record(AuditAction::sessionStarted, "Korvanta", ""));
    breakLogFile();
    struct Case {
        const char* what;
        ActivityService& activity;
        // The system's words for a refused open of the linked log.
        std::string reason;
    };
    // The first service has no system error to report, so its reason is empty. For the second, the
    // reason is the Linux text for ELOOP, the error for opening a symbolic link without following
    // it.
    for (const Case& test :
         {Case{"log never opened", unopened, ""},
          Case{"log file unsafe", activity, "Too many levels of symbolic links"}}) {
        SCOPED_TRACE(test.what);
        bool touched = false;
        auto scanned = ScanService(test.activity)
                           .scan(request(), control,
                                 {[&](const ScanProgress&) { touched = true; },
                                  [&](const SourceAccess&) {
                                      touched = true;
                                  }});
        ASSERT_FALSE(scanned);
        EXPECT_EQ(scanned.error(), (Failure{Failure::Kind::activityLog, unsafe, test.reason}));
        // Neither callback ran, so the refusal came before any progress or file access was
        // reported.
        EXPECT_FALSE(touched);
        EXPECT_FALSE(test.activity.usable());
    }
    EXPECT_EQ(announced.size(), 1u);
}

TEST_F(ScanServiceTest, AStopMidScanIsRecordedAsCancelled) {
    auto scanned = service.scan(request(), control, {{}, [&](const SourceAccess&) {
                                                         control.cancel();
                                                     }});
    ASSERT_TRUE(scanned);
    EXPECT_TRUE(scanned->report.cancelled);
    // One file completes the scan's part; files that workers had already read when the stop
    // came are still recorded, each after the one before it.
    const auto& accesses = scanned->report.accesses;
    EXPECT_EQ(std::count_if(accesses.begin(), accesses.end(),
                            [](const SourceAccess& access) { return !access.beyondStop; }),
              1);
    ASSERT_EQ(scanned->accessEvents.size(), accesses.size());
    // How many files the workers finish after the stop depends on timing. The expected actions are
    // therefore built from the events handed back, and the totals below from the report.
    std::vector<AuditAction> expected{AuditAction::scanStarted};
    for (const AuditAction action : actionsOf(scanned->accessEvents)) {
        expected.push_back(action);
    }
    expected.push_back(AuditAction::scanCancelled);
    const std::vector<AuditEvent> events = logged();
    EXPECT_EQ(actionsOf(events), expected);
    EXPECT_EQ(events.back().detail,
              counted(scanned->report.filesScanned, "file", "files") + "; " +
                  counted(scanned->report.observations.size(), "assignment", "assignments") + "; " +
                  counted(scanned->report.notices.size(), "notice", "notices"));
}

// The window's road: the start and the end on the service's thread, the walk on a worker.
TEST_F(ScanServiceTest, ALogThatFailsDuringTheWalkStopsItAndBreaksTheLog) {
    auto job = service.begin(request());
    ASSERT_TRUE(job);
    ScanOutcome outcome;
    // The worker fills `outcome` and this thread reads it after join(). The join orders the two,
    // so the variable needs no lock.
    std::thread worker([&] {
        // The first access is already in the log when this runs, so the append of the second one
        // fails and one access event is left. The callback must not run twice: a second
        // breakLogFile() would move the link over the real log.
        outcome = job->walk(control, {{}, [this](const SourceAccess&) {
                                          breakLogFile();
                                      }});
    });
    worker.join();
    ASSERT_TRUE(outcome.recordingFailure);
    EXPECT_EQ(outcome.recordingFailure->kind, Failure::Kind::activityLog);
    EXPECT_FALSE(outcome.scanFailure);
    EXPECT_EQ(outcome.accessEvents.size(), 1u);
    EXPECT_TRUE(outcome.report.cancelled);
    EXPECT_EQ(outcome.report.notices.back(), "Activity logging failed; scan stopped.");
    EXPECT_TRUE(activity.usable());

    // The walk only carries the failure in its outcome and leaves the activity service usable.
    // finish() passes it on, and then the service announces the break and stops recording, so
    // finish() is needed after a failed walk too.
    auto finished = service.finish(outcome.report, outcome.recordingFailure);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), *outcome.recordingFailure);
    EXPECT_EQ(breaks, std::vector<Failure>{*outcome.recordingFailure});
    EXPECT_FALSE(activity.usable());
    // The log does not follow links, so the real file has to be back under its own name before it
    // can be loaded.
    std::filesystem::remove(logFolder() / "audit.jsonl");
    std::filesystem::rename(logFolder() / "moved.jsonl", logFolder() / "audit.jsonl");
    const std::vector<AuditEvent> events = logged();
    // The broken log took no end event, so just the start and the first access are there.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].action, AuditAction::scanStarted);
    EXPECT_EQ(events[1].id, outcome.accessEvents[0].id);
}

} // namespace
} // namespace korvanta::testing
