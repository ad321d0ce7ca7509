// The log under a wrong clock, after a crash mid-append and beside what an interrupted rewrite
// left: pruning keeps what the real time would keep, an unreadable line is named and can be
// moved aside, and stale temporary files go.

#include "AuditTestSupport.h"
#include "audit/AuditError.h"
#include "audit/AuditLines.h"
#include "audit/AuditLog.h"
#include "support/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace korvanta {
namespace {

using testing::at;
using testing::eventAt;
using testing::namesIn;
using testing::permissionsOf;
using testing::readBytes;

constexpr double kDay = 86400;

class AuditRecoveryTest : public ::testing::Test {
protected:
    testing::TempDir tmp;
    std::string dir = tmp.mkdir("state/Korvanta");
    std::string logPath = dir + "/audit.jsonl";

    // Writes the file directly, replacing what is there, so a test can plant content that does not
    // come from append, such as torn lines.
    void plant(std::string_view text) { tmp.write("state/Korvanta/audit.jsonl", text, 0600); }

    // The message of the AuditError `call` raises; empty when it raises none.
    template <typename Call>
    static std::string auditMessage(Call&& call) {
        try {
            call();
        } catch (const AuditError& error) {
            // An error of another kind fails the test here, yet its message is still returned.
            EXPECT_EQ(error.kind(), AuditError::Kind::unreadable);
            return error.what();
        }
        return {};
    }
};

TEST_F(AuditRecoveryTest, PruningFollowsTheNewestEventWhenTheClockIsWrong) {
    // Events 30, 10 and 1 days old and one now, as written with a correct clock.
    const std::vector<AuditEvent> events = {eventAt(-30 * kDay, "a"), eventAt(-10 * kDay, "b"),
                                            eventAt(-1 * kDay, "c"), eventAt(0, "d")};
    struct Case {
        const char* name;
        double nowSeconds;
        std::size_t removed;
        bool clockBehind;
    };
    // Retention is 7 days. With a correct clock the cut-off is day -7, which drops the events at
    // -30 and -10. A clock at +400 would put it at day 393, past the newest event, so that event
    // has to serve as the reference and again 2 go. At -400 nothing is old enough, and the outcome
    // reports the clock as behind. At -20 hours the cut-off is near day -7.8, still between -10
    // and -1.
    const Case cases[] = {
        {"correct clock", 0, 2, false},
        // Measured from now, every event would have expired.
        {"clock 400 days ahead", 400 * kDay, 2, false},
        {"clock 400 days behind", -400 * kDay, 0, true},
        // Within a day of the newest event the clock counts as right.
        {"clock 20 hours behind", -20 * 3600, 2, false},
    };
    for (const Case& c : cases) {
        // Empties the log of the previous case, so each one starts from the same four events.
        plant("");
        AuditLog log(dir);
        for (const auto& event : events) {
            log.append(event);
        }
        const PruneOutcome outcome = log.pruneExpired(at(c.nowSeconds), 7);
        EXPECT_EQ(outcome.removed, c.removed) << c.name;
        EXPECT_EQ(outcome.clockBehind, c.clockBehind) << c.name;
        EXPECT_EQ(log.load().size(), events.size() - c.removed) << c.name;
        EXPECT_EQ(log.load().back(), events.back()) << c.name;
    }
}

TEST_F(AuditRecoveryTest, PruneIfDueReadsOnlyTheOldestLineUntilItExpires) {
    // A later line is garbage: a prune that read the whole log would fail on it.
    const std::string text = encodeLine(eventAt(-2 * kDay)) + "garbage\n" + encodeLine(eventAt(0));
    plant(text);
    AuditLog log(dir);
    // The first event is 2 days old now and 8 days old in the call at day 6, so only that later
    // call passes the limit of 7.
    EXPECT_EQ(log.pruneIfDue(at(0), 7).removed, 0u);
    EXPECT_EQ(readBytes(logPath), text);
    // Once the oldest event expired, the whole log is read, and its bad line stops the prune.
    const std::string message = auditMessage([&] { log.pruneIfDue(at(6 * kDay), 7); });
    EXPECT_NE(message.find("unreadable line 2"), std::string::npos) << message;
    EXPECT_EQ(readBytes(logPath), text);

    plant(encodeLine(eventAt(-9 * kDay)) + encodeLine(eventAt(0)));
    EXPECT_EQ(log.pruneIfDue(at(0), 7).removed, 1u);
    EXPECT_EQ(log.load().size(), 1u);
}

TEST_F(AuditRecoveryTest, AnUnreadableLineIsNamedWithItsNumberAndReason) {
    const std::string good = encodeLine(eventAt(1));
    std::string invalidUtf8 = encodeLine(eventAt(2, "bad XX name"));
    invalidUtf8.replace(invalidUtf8.find("XX"), 2, "\xC3\x28");
    std::string newerAction = encodeLine(eventAt(3));
    newerAction.replace(newerAction.find("Source read"), 11, "Log sealed");
    std::string missingField = encodeLine(eventAt(4));
    // Renaming the key keeps the JSON valid and leaves the detail field missing.
    missingField.replace(missingField.find("\"detail\""), 8, "\"extra\"");
    const std::string torn = encodeLine(eventAt(5)).substr(0, 50);
    struct Case {
        std::string text;
        const char* expected;
    };
    // Blank lines are counted, which makes the invalid line number 3 in the first case. In the
    // last case the x's are not JSON either, so the length, one byte over the limit, has to take
    // precedence over the JSON error.
    const Case cases[] = {
        {good + "\n" + invalidUtf8, "unreadable line 3: it is not UTF-8 text"},
        {good + newerAction + good, "unreadable line 2: its action is not one this version"},
        {missingField, "unreadable line 1: a field is missing or has the wrong type"},
        {good + good + torn, "unreadable line 3: it is not a complete JSON object"},
        {good + std::string(kLongestAuditLine + 1, 'x'),
         "unreadable line 2: it is longer than 1 MiB"},
    };
    for (const Case& c : cases) {
        plant(c.text);
        AuditLog log(dir);
        const std::string message = auditMessage([&] { log.load(); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_EQ(message.find("ownership"), std::string::npos) << message;
        // scan must stop with the same message as load, line number included.
        EXPECT_EQ(auditMessage([&] { log.scan([](const AuditEvent&) {}); }), message);
    }
}

TEST_F(AuditRecoveryTest, ThousandsAreGroupedInTheLineNumber) {
    std::string text;
    for (int i = 0; i < 1233; ++i) {
        text += encodeLine(eventAt(i));
    }
    plant(text + "{\n");
    AuditLog log(dir);
    EXPECT_NE(auditMessage([&] { log.load(); }).find("unreadable line 1,234:"), std::string::npos);
}

TEST_F(AuditRecoveryTest, RepairMovesUnreadableLinesAsideByteForByte) {
    const auto first = eventAt(1, "one");
    const auto second = eventAt(2, "two");
    std::string newerAction = encodeLine(eventAt(3));
    newerAction.replace(newerAction.find("Source read"), 11, "Log sealed");
    const std::string torn = encodeLine(eventAt(4)).substr(0, 40);
    // The lines are first, unknown action, blank, second and torn. The blank one does not count as
    // rejected, so 2 are moved, and the rejected file holds their bytes as they were, the torn one
    // without an added line feed.
    plant(encodeLine(first) + newerAction + "\n" + encodeLine(second) + torn);

    AuditLog log(dir);
    const RepairOutcome repaired = log.repair(at(10));
    EXPECT_EQ(repaired.rejected, 2u);
    // The stamp comes from the time passed to repair: at(10) is ten seconds into 2025 in UTC.
    EXPECT_EQ(repaired.rejectedFile.filename(), "audit.rejected-20250101T000010Z.jsonl");
    EXPECT_EQ(readBytes(repaired.rejectedFile), newerAction + torn);
    EXPECT_EQ(permissionsOf(repaired.rejectedFile), 0600u);

    const auto events = log.load();
    // The two readable events keep their order, and repair adds a third that records how many
    // lines it moved and where.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], first);
    EXPECT_EQ(events[1], second);
    EXPECT_EQ(events[2].action, AuditAction::logRepaired);
    EXPECT_NE(events[2].detail.find("Moved 2 unreadable lines to audit.rejected-"),
              std::string::npos);
    EXPECT_EQ(permissionsOf(logPath), 0600u);

    // A readable log is left alone; a second repair in the same second keeps the first file.
    const std::string before = readBytes(logPath);
    EXPECT_EQ(log.repair(at(10)).rejected, 0u);
    EXPECT_EQ(readBytes(logPath), before);
    // repair gets the same time again, so the plain name is taken; the suffix -2 keeps the earlier
    // rejected lines from being overwritten.
    plant(before + "garbage\n");
    EXPECT_EQ(log.repair(at(10)).rejectedFile.filename(),
              "audit.rejected-20250101T000010Z-2.jsonl");
    EXPECT_EQ(readBytes(repaired.rejectedFile), newerAction + torn);
}

TEST_F(AuditRecoveryTest, OpeningRemovesOnlyStaleTemporariesOfTheUser) {
    // Sets both times of an entry relative to the real clock, since the constructor is given no
    // time to measure age from. AT_SYMLINK_NOFOLLOW ages the link itself; without it the target
    // would be aged and the link would still look recent.
    const auto age = [&](const std::string& name, long seconds) {
        const auto when = std::chrono::system_clock::now() - std::chrono::seconds(seconds);
        const struct timespec times[2] = {{std::chrono::system_clock::to_time_t(when), 0},
                                          {std::chrono::system_clock::to_time_t(when), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    tmp.write("state/Korvanta/.korvanta-export-stale", "half a log", 0600);
    tmp.write("state/Korvanta/.korvanta-export-recent", "being written", 0600);
    tmp.write("state/Korvanta/notes-stale", "kept", 0600);
    tmp.write("outside", "the link's target", 0600);
    ASSERT_EQ(
        ::symlink((tmp.path() + "/outside").c_str(), (dir + "/.korvanta-export-link").c_str()), 0);
    tmp.mkdir("state/Korvanta/.korvanta-export-folder");
    for (const char* name : {".korvanta-export-stale", "notes-stale", ".korvanta-export-link",
                             ".korvanta-export-folder"}) {
        age(name, 2 * 3600);
    }
    age(".korvanta-export-recent", 50 * 60);

    AuditLog log(dir);
    // Only the old regular file with the prefix is gone. The link and the folder are just as old
    // but are not regular files, notes-stale lacks the prefix, and 50 minutes is too recent while
    // 2 hours is not.
    EXPECT_EQ(namesIn(dir),
              (std::vector<std::string>{".korvanta-export-folder", ".korvanta-export-link",
                                        ".korvanta-export-recent", "notes-stale"}));
    EXPECT_EQ(readBytes(tmp.path() + "/outside"), "the link's target");
}

} // namespace
} // namespace korvanta
