/*
 * Runs the event log against a real folder and checks what it returns and what it leaves on disk:
 * bytes, modes, inodes and folder entries. A test puts files or folders in a known state, often by
 * writing them directly, constructs the log on that folder and then calls load, append or prune.
 * The constructor judges only the folder; the lock file and log file are judged when an operation
 * runs. One test uses the log without a folder, and the last one checks how the default path
 * follows from two environment variables.
 */
#include "audit/AuditLog.h"

#include "AuditTestSupport.h"
#include "audit/AuditError.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>

namespace korvanta {
namespace {

using testing::at;
using testing::eventAt;
using testing::lstatOf;
using testing::namesIn;
using testing::permissionsOf;
using testing::readBytes;
using Kind = AuditError::Kind;

constexpr uid_t kNobody = 65534;

// Returns the kind of the AuditError that call raises, or nullopt when it returns normally. An
// empty optional never equals a Kind, so an expected failure that does not happen fails the
// comparison. Exceptions of other types pass through.
template <typename Call>
std::optional<Kind> auditFailure(Call&& call) {
    try {
        call();
    } catch (const AuditError& error) {
        return error.kind();
    }
    return std::nullopt;
}

std::string linesOf(const std::vector<AuditEvent>& events) {
    std::string bytes;
    for (const auto& event : events) {
        bytes += encodeLine(event);
    }
    return bytes;
}

// googletest builds a fresh fixture for each test. tmp has to stay the first member, because dir
// is initialised from it and both paths from dir. The two paths are only names until something
// creates the files.
class AuditLogTest : public ::testing::Test {
protected:
    testing::TempDir tmp;
    std::string dir = tmp.mkdir("state/Korvanta");
    std::string logPath = dir + "/audit.jsonl";
    std::string lockPath = dir + "/.audit.lock";
};

TEST_F(AuditLogTest, CreatesMissingFoldersPrivatelyAndNoFile) {
    ::umask(022);
    // Under umask 022 a folder requested with mode 0777 would come out as 0755. Finding 0700 on
    // the three new levels shows that privacy covers the parents too, not just the last folder.
    const std::string deep = tmp / "new/state/Korvanta";
    const AuditLog log(deep);
    EXPECT_FALSE(log.inMemory());
    for (const char* part : {"new", "new/state", "new/state/Korvanta"}) {
        EXPECT_EQ(permissionsOf(tmp / part), 0700u) << part;
    }
    EXPECT_TRUE(namesIn(deep).empty());
}

TEST_F(AuditLogTest, ExistingPrivateFolderIsAcceptedUnchanged) {
    const auto before = lstatOf(dir);
    AuditLog log(dir);
    const auto after = lstatOf(dir);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(namesIn(dir).empty());
}

TEST_F(AuditLogTest, UnsafeFoldersAreRefusedAndLeftAsTheyAre) {
    const std::string privateTarget = tmp.mkdir("target", 0700);
    // 0710 and 0701 add nothing but one execute bit, so a single bit beyond the owner's is enough
    // for refusal. The link's target is itself private, which leaves the link as the reason to
    // refuse that path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mode 0755", tmp.mkdir("open", 0755)},
        {"mode 0710", tmp.mkdir("group", 0710)},
        {"mode 0701", tmp.mkdir("other", 0701)},
        {"symbolic link to a private folder", tmp.symlink(privateTarget, "link")},
        {"regular file", tmp.write("file", "", 0600)},
    };
    for (const auto& [name, path] : cases) {
        const auto before = lstatOf(path);
        EXPECT_EQ(auditFailure([&] { AuditLog log(path); }), Kind::unsafeStorage) << name;
        EXPECT_EQ(lstatOf(path).st_mode, before.st_mode) << name;
    }
    EXPECT_TRUE(namesIn(privateTarget).empty());
}

TEST_F(AuditLogTest, FolderOwnedBySomeoneElseIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing a folder's owner needs root";
    }
    // Root can open the folder whatever its owner, so the refusal has to come from comparing
    // owners and not from a failed open.
    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(auditFailure([&] { AuditLog log(dir); }), Kind::unsafeStorage);
}

TEST_F(AuditLogTest, FolderCreationFailureIsTheFileSystemsError) {
    tmp.write("plain", "x");
    // Here the regular file is a parent of the requested folder, so the system reports ENOTDIR
    // before there is a folder to judge. The AuditError handler stands first so that it would win
    // even if that type derived from std::system_error.
    try {
        AuditLog log(tmp / "plain/Korvanta");
        FAIL() << "a folder was created below a regular file";
    } catch (const AuditError&) {
        FAIL() << "creation failure reported as an audit error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOTDIR);
    }
}

TEST_F(AuditLogTest, LoadBeforeAnyWriteIsEmptyAndCreatesOnlyTheLockFile) {
    AuditLog log(dir);
    EXPECT_TRUE(log.load().empty());
    // Even a load that finds no log goes through the lock file, which is why that file exists
    // afterwards and audit.jsonl does not.
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{".audit.lock"});
    EXPECT_EQ(permissionsOf(lockPath), 0600u);
    EXPECT_EQ(lstatOf(lockPath).st_size, 0);
    EXPECT_EQ(log.prune(at(1e6)), 0u);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{".audit.lock"});
}

TEST_F(AuditLogTest, AppendedEventsLoadInOrderFromAPrivateFile) {
    AuditLog log(dir);
    const std::vector<AuditEvent> events = {eventAt(0, "first"), eventAt(-5, "second"),
                                            eventAt(3, "/home/u/.env")};
    for (const auto& event : events) {
        log.append(event);
    }
    EXPECT_EQ(readBytes(logPath), linesOf(events));
    EXPECT_EQ(permissionsOf(logPath), 0600u);
    EXPECT_EQ(log.load(), events);
    // Another object on the same folder sees the same file.
    AuditLog other(dir);
    EXPECT_EQ(other.load(), events);
}

TEST_F(AuditLogTest, UnsafeLogFileFailsLoadAndAppendWithoutWriting) {
    const bool root = ::geteuid() == 0;
    const std::string line = encodeLine(eventAt(0));
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string watched; // a file whose bytes must not change
    };
    const std::string outside = tmp.write("outside.jsonl", line, 0600);
    // Opening a FIFO from one side can block until the other side opens it, so that case also
    // requires the log to fail without hanging. The FIFO and the folder have no bytes to compare
    // and leave watched empty.
    const std::vector<Case> cases = {
        {"symbolic link to the user's file",
         [&] { tmp.symlink(outside, "state/Korvanta/audit.jsonl"); }, outside},
        {"second hard link",
         [&] {
             tmp.write("state/Korvanta/audit.jsonl", line, 0600);
             ASSERT_EQ(::link(logPath.c_str(), (tmp / "state/extra").c_str()), 0);
         },
         logPath},
        {"group-readable", [&] { tmp.write("state/Korvanta/audit.jsonl", line, 0640); }, logPath},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(logPath.c_str(), 0600), 0); }, ""},
        {"folder", [&] { tmp.mkdir("state/Korvanta/audit.jsonl", 0700); }, ""},
        {"someone else's file",
         [&] {
             tmp.write("state/Korvanta/audit.jsonl", line, 0600);
             ASSERT_EQ(::lchown(logPath.c_str(), kNobody, kNobody), 0);
         },
         logPath},
    };
    for (const auto& c : cases) {
        if (c.name == "someone else's file" && !root) {
            continue;
        }
        // Clears what the previous case left. remove_all also handles the folder case, and on a
        // symbolic link it removes the link, not the target.
        std::filesystem::remove_all(logPath);
        std::filesystem::remove_all(tmp / "state/extra");
        c.make();
        const std::string before = c.watched.empty() ? "" : readBytes(c.watched);
        AuditLog log(dir);
        EXPECT_EQ(auditFailure([&] { log.load(); }), Kind::unsafeStorage) << c.name;
        EXPECT_EQ(auditFailure([&] { log.append(eventAt(1)); }), Kind::unsafeStorage) << c.name;
        // The planted event at 0 lies before the cut-off at 1e6, so a prune that went ahead would
        // drop it and change the watched bytes.
        EXPECT_EQ(auditFailure([&] { log.prune(at(1e6)); }), Kind::unsafeStorage) << c.name;
        if (!c.watched.empty()) {
            EXPECT_EQ(readBytes(c.watched), before) << c.name;
        }
    }
}

TEST_F(AuditLogTest, UnsafeLockFileFailsEveryOperation) {
    const std::string target = tmp.write("target", "", 0600);
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"symbolic link",
         [&] {
             tmp.symlink(target, "state/Korvanta/.audit.lock");
         }},
        {"second hard link",
         [&] {
             tmp.write("state/Korvanta/.audit.lock", "", 0600);
             ASSERT_EQ(::link(lockPath.c_str(), (tmp / "state/extra").c_str()), 0);
         }},
        {"other-writable",
         [&] {
             tmp.write("state/Korvanta/.audit.lock", "", 0606);
         }},
        {"FIFO",
         [&] {
             ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0);
         }},
        {"folder",
         [&] {
             tmp.mkdir("state/Korvanta/.audit.lock", 0700);
         }},
    };
    for (const auto& [name, make] : cases) {
        std::filesystem::remove_all(lockPath);
        std::filesystem::remove_all(tmp / "state/extra");
        make();
        AuditLog log(dir);
        EXPECT_EQ(auditFailure([&] { log.load(); }), Kind::unsafeStorage) << name;
        EXPECT_EQ(auditFailure([&] { log.append(eventAt(1)); }), Kind::unsafeStorage) << name;
        EXPECT_EQ(auditFailure([&] { log.prune(at(1e6)); }), Kind::unsafeStorage) << name;
        // No log file exists in these cases, so a successful append would create one. Its absence
        // shows that a refused lock file stops the operation before that.
        EXPECT_FALSE(std::filesystem::exists(logPath)) << name;
    }
    EXPECT_EQ(readBytes(target), "");
}

TEST_F(AuditLogTest, BlankLinesAndAMissingFinalLineFeedLoad) {
    const auto first = eventAt(1, "one");
    const auto second = eventAt(2, "two");
    // Gives the lines blank, first, blank, blank, second, since encodeLine already ends in a line
    // feed; pop_back then removes the last one. The unterminated line still loads because its JSON
    // is complete.
    std::string text = "\n" + encodeLine(first) + "\n\n" + encodeLine(second);
    text.pop_back();
    tmp.write("state/Korvanta/audit.jsonl", text, 0600);
    AuditLog log(dir);
    EXPECT_EQ(log.load(), (std::vector<AuditEvent>{first, second}));
}

TEST_F(AuditLogTest, AppendAfterAMissingFinalLineFeedKeepsBothLines) {
    const auto first = eventAt(1, "one");
    const auto second = eventAt(2, "two");
    std::string text = encodeLine(first);
    text.pop_back();
    tmp.write("state/Korvanta/audit.jsonl", text, 0600);
    AuditLog log(dir);
    // append has to supply the missing line feed before its own line; otherwise the two objects
    // would run together on one line.
    log.append(second);
    EXPECT_EQ(readBytes(logPath), linesOf({first, second}));
    EXPECT_EQ(log.load(), (std::vector<AuditEvent>{first, second}));
}

TEST_F(AuditLogTest, UnreadableLogFailsLoadAndPruneAndStaysByteForByte) {
    const std::string good = encodeLine(eventAt(-10)) + encodeLine(eventAt(10));
    const std::string unknownAction =
        R"({"id":"0F6A4C2E-1B7D-4E55-9A31-C2D4E6F80A1B","timestamp":1,"action":"Hacked",)"
        R"("subject":"s","detail":"d","processID":1})"
        "\n";
    std::string withInvalidUtf8 = encodeLine(eventAt(-20, "bad XX name"));
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte (0x80 to 0xBF).
    // The JSON around it stays intact.
    withInvalidUtf8.replace(withInvalidUtf8.find("XX"), 2, "\xC3\x28");
    // The line cut short fails because its JSON is incomplete, not because its line feed is
    // missing. The NUL case passes a length of 2, since a string built from the literal alone
    // would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"garbage line", encodeLine(eventAt(-20)) + "garbage\n" + good},
        {"invalid UTF-8 inside a string", withInvalidUtf8 + good},
        {"unknown action", unknownAction + good},
        {"line cut short by a failed write", good + encodeLine(eventAt(20)).substr(0, 40)},
        {"NUL byte", good + std::string("\0\n", 2)},
    };
    for (const auto& [name, text] : cases) {
        tmp.write("state/Korvanta/audit.jsonl", text, 0600);
        const auto before = lstatOf(logPath);
        AuditLog log(dir);
        EXPECT_EQ(auditFailure([&] { log.load(); }), Kind::unreadable) << name;
        EXPECT_EQ(auditFailure([&] { log.prune(at(0)); }), Kind::unreadable) << name;
        EXPECT_EQ(readBytes(logPath), text) << name;
        // Writing a new file and renaming it over the log would change the inode number even if
        // the bytes were equal.
        EXPECT_EQ(lstatOf(logPath).st_ino, before.st_ino) << name;
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{".audit.lock", "audit.jsonl"})) << name;
    }
}

TEST_F(AuditLogTest, PruneKeepsTheCutOffAndRewritesPrivately) {
    AuditLog log(dir);
    const std::vector<AuditEvent> events = {eventAt(0, "a"), eventAt(30, "b"), eventAt(10, "c"),
                                            eventAt(20, "d")};
    for (const auto& event : events) {
        log.append(event);
    }
    // Only events strictly before the cut-off go: 0 and 10 are removed, while 20 equals it and
    // stays. The survivors keep their append order, 30 before 20.
    EXPECT_EQ(log.prune(at(20)), 2u);
    const std::vector<AuditEvent> kept = {events[1], events[3]};
    EXPECT_EQ(log.load(), kept);
    EXPECT_EQ(readBytes(logPath), linesOf(kept));
    EXPECT_EQ(permissionsOf(logPath), 0600u);
    EXPECT_EQ(lstatOf(logPath).st_nlink, 1u);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{".audit.lock", "audit.jsonl"}));
    // The rewritten file takes further appends.
    log.append(events[0]);
    EXPECT_EQ(log.load().size(), 3u);
}

TEST_F(AuditLogTest, PruneWithNothingOlderLeavesTheFileUntouched) {
    // Lines as another encoder might write them: other key order and spacing. Rewriting them
    // would change the bytes, so this shows that no rewrite happened.
    const std::string text =
        R"({ "processID": 1, "action": "App opened", "detail": "d", "subject": "s", )"
        R"("timestamp": 757382400, "id": "0F6A4C2E-1B7D-4E55-9A31-C2D4E6F80A1B" })"
        "\n" +
        encodeLine(eventAt(5));
    tmp.write("state/Korvanta/audit.jsonl", text, 0600);
    // This old time is set after the write and before the first lstat, so a later write would show
    // by moving the modification time to the present.
    const struct timespec old[2] = {{1000000000, 5}, {1000000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, logPath.c_str(), old, 0), 0);
    const auto before = lstatOf(logPath);

    AuditLog log(dir);
    EXPECT_EQ(log.prune(at(0)), 0u);
    const auto after = lstatOf(logPath);
    EXPECT_EQ(readBytes(logPath), text);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(AuditLogTest, PruningEverythingLeavesAnEmptyPrivateFile) {
    AuditLog log(dir);
    log.append(eventAt(1));
    log.append(eventAt(2));
    EXPECT_EQ(log.prune(at(3)), 2u);
    EXPECT_TRUE(std::filesystem::exists(logPath));
    EXPECT_EQ(readBytes(logPath), "");
    EXPECT_EQ(permissionsOf(logPath), 0600u);
    EXPECT_TRUE(log.load().empty());
}

TEST_F(AuditLogTest, MemoryModeKeepsEventsInOrderAndWritesNothing) {
    const auto cwd = std::filesystem::current_path();
    // With the log's folder as working directory, a file written under a relative name would turn
    // up in the listing at the end.
    std::filesystem::current_path(dir);
    AuditLog log(std::nullopt);
    EXPECT_TRUE(log.inMemory());
    EXPECT_TRUE(log.load().empty());
    const std::vector<AuditEvent> events = {eventAt(3, "x"), eventAt(1, "y"), eventAt(2, "z")};
    for (const auto& event : events) {
        log.append(event);
    }
    EXPECT_EQ(log.load(), events);
    // The rule is the same as on disk: the event at 1 equals this cut-off and stays. It goes with
    // the cut-off at 2, leaving 3 and 2 in append order.
    EXPECT_EQ(log.prune(at(1)), 0u);
    EXPECT_EQ(log.prune(at(2)), 1u);
    EXPECT_EQ(log.load(), (std::vector<AuditEvent>{events[0], events[2]}));
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(namesIn(dir).empty());
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    // A null value clears the variable. name is kept as a pointer and read again by the
    // destructor, so it must outlive the object, as string literals do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string because the setenv or unsetenv that follows may invalidate the
            // pointer from getenv.
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    // Empty when the variable was not set, which differs from being set to an empty string; the
    // destructor restores either state.
    std::optional<std::string> old_;
};

TEST(DefaultAuditDirectoryTest, FollowsTheStateHomeConvention) {
    {
        const ScopedEnv state("XDG_STATE_HOME", "/srv/state");
        const ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(defaultAuditDirectory(), "/srv/state/Korvanta");
    }
    // Unset, empty and relative values are treated alike and fall back to .local/state under HOME.
    // The cast is needed because nullptr and string literals do not deduce to one element type.
    for (const char* state : {static_cast<const char*>(nullptr), "", "relative/state"}) {
        const ScopedEnv stateHome("XDG_STATE_HOME", state);
        const ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(defaultAuditDirectory(), "/home/u/.local/state/Korvanta");
    }
    // With XDG_STATE_HOME unset, HOME has to supply an absolute path; without one the call throws
    // instead of returning a relative folder.
    for (const char* homeValue : {static_cast<const char*>(nullptr), "", "home/u"}) {
        const ScopedEnv stateHome("XDG_STATE_HOME", nullptr);
        const ScopedEnv home("HOME", homeValue);
        EXPECT_THROW(defaultAuditDirectory(), std::runtime_error);
    }
}

} // namespace
} // namespace korvanta
