/*
 * Runs the activity service against a real log folder and checks recording, opening and exporting.
 * The fixture opens `activity` with seven days of retention and collects its announcements in
 * `announced` and the failures that end recording in `breaks`. The tests compare these with what a
 * separate AuditLog loads from the same folder. The clock returns the fixture's `time`, so
 * timestamps and ages are exact.
 */
#include "ServicesFixture.h"
#include "audit/AuditError.h"

#include <chrono>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace korvanta::testing {
namespace {

namespace fs = std::filesystem;

const std::string kUnsafeStorage = AuditError(AuditError::Kind::unsafeStorage).description();

using ActivityServiceTest = ServicesTest;

TEST_F(ActivityServiceTest, ARecordIsOnDiskAndAnnouncedOnce) {
    auto recorded = activity.record(AuditAction::saveRequested, "API_KEY", "Atlas / Development");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->timestamp, time);
    EXPECT_EQ(recorded->processID, static_cast<std::int32_t>(::getpid()));
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].id, recorded->id);
    EXPECT_EQ(AuditLog(logFolder()).load(), announced);
}

TEST_F(ActivityServiceTest, TheFirstFailedAppendBreaksTheLogForGood) {
    // breakLogFile() renames audit.jsonl and throws if the file is missing, so one event has to be
    // recorded before it.
    ASSERT_TRUE(activity.record(AuditAction::saveRequested, "A", "B"));
    breakLogFile();
    auto failed = activity.record(AuditAction::saved, "A", "B");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Failure::Kind::activityLog);
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0], failed.error());

    // Repairing the file does not bring recording back, and the break is announced once.
    fs::remove(logFolder() / "audit.jsonl");
    // fs::remove deletes the link and not its target, so the log with its first event is still
    // there to move back.
    fs::rename(logFolder() / "moved.jsonl", logFolder() / "audit.jsonl");
    auto refused = activity.record(AuditAction::saved, "A", "B");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, kUnsafeStorage);
    EXPECT_EQ(breaks.size(), 1u);
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_EQ(loggedActions(), std::vector<AuditAction>{AuditAction::saveRequested});
}

TEST_F(ActivityServiceTest, AnUnsafeFolderIsRefusedAndNothingIsWritten) {
    const std::string folder = temp.mkdir("shared", 0755);
    // The umask can strip bits from a mode given at creation. chmod sets 0755 exactly, so group
    // and others can read the folder whatever the umask is.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ActivityService other([this] { return time; });
    auto opened = other.open(ActivityService::Storage::disk, folder, 7);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), (Failure{Failure::Kind::activityLog, kUnsafeStorage}));
    EXPECT_FALSE(other.usable());
    EXPECT_FALSE(other.record(AuditAction::saveRequested, "A", "B"));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ActivityServiceTest, OpeningDropsWhatHasExpired) {
    using std::chrono::hours;
    // At 72 hours this event is within the seven days of the first service but past the two days
    // given to the reopened one. The event one hour old is within both.
    ASSERT_TRUE(activity.record(AuditAction::saved, "OLD", "", std::nullopt, time - hours(24 * 3)));
    ASSERT_TRUE(activity.record(AuditAction::saved, "NEW", "", std::nullopt, time - hours(1)));

    ActivityService reopened([this] { return time; });
    auto events = reopened.open(ActivityService::Storage::disk, logFolder(), 2);
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ(events->front().subject, "NEW");
    // The expired event has to be gone from the file too, not just from the list that open()
    // returns.
    EXPECT_EQ(AuditLog(logFolder()).load(), events.value());
}

TEST_F(ActivityServiceTest, AnExportThatCannotBeWrittenSaysSo) {
    ASSERT_TRUE(activity.record(AuditAction::saved, "A", "B"));
    // Nothing reads from this FIFO, so an ordinary blocking open for writing would hang here
    // instead of giving an error.
    const std::string fifo = temp / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto written = ActivityService::exportEvents(announced, fifo);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Failure::Kind::export_);
    EXPECT_EQ(written.error().text, AuditError(AuditError::Kind::writeFailed).description());

    const std::string file = temp / "activity.json";
    ASSERT_TRUE(ActivityService::exportEvents(announced, file));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

} // namespace
} // namespace korvanta::testing
