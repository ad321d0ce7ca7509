/*
 * Stresses one audit log directory from several processes and threads at once, and checks that no
 * event is lost, repeated or reordered within its writer. Child processes append or prune through
 * AuditLog objects of their own, while the parent waits for them and then loads the log to count
 * and check the result. Event subjects carry the writer's name and a running number, which is what
 * makes a gap or a repeat visible. Further tests kill a writer in the middle of its work and make
 * writes fail through a file size limit, then compare the log's bytes before and after.
 */
#include "AuditTestSupport.h"
#include "audit/AuditError.h"
#include "audit/AuditLog.h"
#include "posix/FileDescriptor.h"
#include "support/TempDir.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sys/resource.h>
#include <thread>

namespace korvanta {
namespace {

using korvanta::testing::startChild;

using testing::at;
using testing::eventAt;
using testing::inChild;
using testing::namesIn;
using testing::readBytes;

constexpr int kEventsPerWriter = 2000;
constexpr int kThreadEvents = 500;

// A scratch folder on tmpfs when there is one: these tests make thousands of fsync calls, which
// cost milliseconds each on a disk and nothing in memory, while locking, appending and
// renaming behave the same.
class ScratchDir {
public:
    // mkdtemp() replaces the six X characters in place, so it needs a writable buffer, and the
    // pattern then holds the real path.
    ScratchDir() {
        std::string pattern =
            (::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) +
            "/korvanta-audit-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        // The overload with an error code is used so that a failed removal doesn't throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(std::string_view relative) const {
        return path_ + "/" + std::string(relative);
    }

private:
    std::string path_;
};

int waitChild(pid_t pid) {
    int status = 0;
    // Waits again when a signal interrupts the call.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Maps both ways of ending to one number, as shells do: an exit gives its own status, and
    // death by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Appends kEventsPerWriter current events named "<name>-<i>", and after every fourth one an
// expired event named "old-<name>-<i>".
int appendMany(const std::string& dir, const std::string& name, bool withExpired) {
    // Opened in the child, so each writer process has a log object of its own and doesn't use the
    // parent's.
    AuditLog log(dir);
    for (int i = 0; i < kEventsPerWriter; ++i) {
        log.append(eventAt(i, name + "-" + std::to_string(i)));
        if (withExpired && i % 4 == 0) {
            // Times from -100000 downwards lie before the cut-off of -1000 in one test and would
            // lie after the -1e6 of the other.
            log.append(eventAt(-100000 - i, "old-" + name + "-" + std::to_string(i)));
        }
    }
    return 0;
}

struct PipeEnds {
    posix::FileDescriptor read;
    posix::FileDescriptor write;
};

PipeEnds makePipe() {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    return {posix::FileDescriptor(fds[0]), posix::FileDescriptor(fds[1])};
}

// Prunes with `cutOff` until `stop` reaches end of file, then reports the total it removed.
pid_t startPruner(const std::string& dir, Timestamp cutOff, PipeEnds& stop, PipeEnds& result) {
    // The child has to close its own copy of the stop pipe's write end. While a copy is open
    // anywhere, poll() sees no end of file and the pruner never finishes.
    return startChild([&, cutOff] {
        ::close(stop.write.get());
        ::close(result.read.get());
        AuditLog log(dir);
        std::uint64_t removed = 0;
        pollfd stopped{stop.read.get(), POLLIN, 0};
        // Between prunes the pruner pauses for as long as its last prune took: flock is not
        // fair, and a pruner that never paused would starve the writers.
        int pause = 0;
        // The body runs before the first poll, so at least one prune happens even if the stop
        // comes at once. poll() returns 0 only when the pause has passed; a closed pipe makes it
        // return 1 and ends the loop.
        do {
            const auto start = std::chrono::steady_clock::now();
            removed += log.prune(cutOff);
            // Whole milliseconds plus one: a prune of 7.4 ms gives a pause of 8, and one below a
            // millisecond still gives 1.
            pause = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()) +
                    1;
        } while (::poll(&stopped, 1, pause) == 0);
        // The total goes through a pipe because an exit status carries only eight bits.
        return ::write(result.write.get(), &removed, sizeof removed) == sizeof removed ? 0 : 3;
    });
}

// Checks that the per-writer subjects appear exactly once each and in their writer's order;
// reports only the first event that breaks this.
void expectEveryWriterComplete(const std::vector<AuditEvent>& events,
                               const std::vector<std::string>& writers,
                               int perWriter = kEventsPerWriter) {
    // Holds the number expected next from each writer; a new name starts at 0.
    std::map<std::string, int> next;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string& subject = events[i].subject;
        // Splits at the last dash: "A-17" is number 17 of writer A. A failed ASSERT leaves only
        // this helper, and the calling test goes on.
        const auto dash = subject.rfind('-');
        ASSERT_NE(dash, std::string::npos) << "event " << i;
        ASSERT_NE(subject.rfind("old-", 0), 0u) << "expired event survived at " << i;
        const std::string writer = subject.substr(0, dash);
        ASSERT_EQ(std::stoi(subject.substr(dash + 1)), next[writer]++)
            << "event " << i << " of " << writer << " out of order or duplicated";
    }
    // Looking up a writer that never appeared adds it with 0 and fails the count. After this loop
    // the map can only be larger than the list if an unknown writer was found.
    for (const auto& writer : writers) {
        EXPECT_EQ(next[writer], perWriter) << writer;
    }
    EXPECT_EQ(next.size(), writers.size());
}

TEST(AuditLogProcessTest, ConcurrentWritersAndAPrunerLoseNothing) {
    ScratchDir scratch;
    const std::string dir = scratch / "Korvanta";
    AuditLog log(dir);
    const pid_t first = startChild([&] { return appendMany(dir, "A", false); });
    const pid_t second = startChild([&] { return appendMany(dir, "B", false); });
    // The pipes are made after both writers have started, so the writers inherit no copy of the
    // stop pipe that would hide its end of file.
    PipeEnds stop = makePipe();
    PipeEnds result = makePipe();
    // The cut-off lies before every event, so the pruner competes for the log but must remove
    // nothing.
    const pid_t pruner = startPruner(dir, at(-1e6), stop, result);
    // With the parent's copy closed, the read below returns end of file if the pruner dies without
    // reporting, instead of blocking forever.
    result.write.reset();

    EXPECT_EQ(waitChild(first), 0);
    EXPECT_EQ(waitChild(second), 0);
    // Stops the pruner, and only after both writers have finished, so it competes with them for
    // their whole run.
    stop.write.reset();
    // Starts at a wrong value so that a failed read can't pass for the expected 0.
    std::uint64_t removed = 99;
    EXPECT_EQ(::read(result.read.get(), &removed, sizeof removed), ssize_t(sizeof removed));
    EXPECT_EQ(waitChild(pruner), 0);
    EXPECT_EQ(removed, 0u);

    const auto events = log.load();
    EXPECT_EQ(events.size(), 2u * kEventsPerWriter);
    expectEveryWriterComplete(events, {"A", "B"});
}

TEST(AuditLogProcessTest, PrunerRemovesExactlyTheExpiredEventsWhileOthersAppend) {
    ScratchDir scratch;
    const std::string dir = scratch / "Korvanta";
    AuditLog log(dir);
    constexpr int kSeeded = 300;
    // Written before any child starts, so the pruner's first pass finds all 300. That is why its
    // own total must be at least this many.
    for (int i = 0; i < kSeeded; ++i) {
        log.append(eventAt(-200000 - i, "old-seed-" + std::to_string(i)));
    }
    const pid_t first = startChild([&] { return appendMany(dir, "A", true); });
    const pid_t second = startChild([&] { return appendMany(dir, "B", true); });
    PipeEnds stop = makePipe();
    PipeEnds result = makePipe();
    const pid_t pruner = startPruner(dir, at(-1000), stop, result);
    result.write.reset();

    EXPECT_EQ(waitChild(first), 0);
    EXPECT_EQ(waitChild(second), 0);
    stop.write.reset();
    std::uint64_t removed = 0;
    EXPECT_EQ(::read(result.read.get(), &removed, sizeof removed), ssize_t(sizeof removed));
    EXPECT_EQ(waitChild(pruner), 0);
    EXPECT_GE(removed, std::uint64_t{kSeeded});

    // Rounds up the number of i divisible by 4 below 2000: (2000 + 3) / 4 = 500.
    const std::size_t expiredPerWriter = (kEventsPerWriter + 3) / 4;
    // Removes expired events appended after the pruner's last pass. The sum is then exact: 300 + 2
    // * 500 = 1300.
    removed += log.prune(at(-1000));
    EXPECT_EQ(removed, kSeeded + 2 * expiredPerWriter);
    const auto events = log.load();
    EXPECT_EQ(events.size(), 2u * kEventsPerWriter);
    expectEveryWriterComplete(events, {"A", "B"});
    // Nothing but the log and its lock file may remain, so pruning leaves no temporary file
    // behind.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{".audit.lock", "audit.jsonl"}));
}

TEST(AuditLogProcessTest, ThreadsSharingALogAndASecondObjectLoseNothing) {
    ScratchDir scratch;
    const std::string dir = scratch / "Korvanta";
    // T1, T2 and the pruner share this object, while T3 uses the second one. The test thus covers
    // threads inside one object and two objects on the same files in one process.
    AuditLog shared(dir);
    AuditLog other(dir);
    std::atomic<bool> done{false};
    std::atomic<std::size_t> removed{0};
    std::thread pruner([&] {
        while (!done) {
            const auto start = std::chrono::steady_clock::now();
            removed += shared.prune(at(-1000));
            // Sleeps as long as the prune took, which gives the writers a turn.
            std::this_thread::sleep_for(std::chrono::steady_clock::now() - start);
        }
    });
    std::vector<std::thread> writers;
    for (const char* name : {"T1", "T2"}) {
        writers.emplace_back([&shared, name] {
            for (int i = 0; i < kThreadEvents; ++i) {
                shared.append(eventAt(i, std::string(name) + "-" + std::to_string(i)));
                shared.append(eventAt(-5000, "old"));
            }
        });
    }
    writers.emplace_back([&other] {
        for (int i = 0; i < kThreadEvents; ++i) {
            other.append(eventAt(i, "T3-" + std::to_string(i)));
        }
    });
    for (auto& writer : writers) {
        writer.join();
    }
    // Set only after the writers are joined, so pruning goes on during all their appends.
    done = true;
    pruner.join();
    removed += other.prune(at(-1000));
    // T1 and T2 each add 500 expired events and T3 adds none, which makes 1000.
    EXPECT_EQ(removed.load(), std::size_t{2 * kThreadEvents});

    const auto events = shared.load();
    EXPECT_EQ(events.size(), 3u * kThreadEvents);
    expectEveryWriterComplete(events, {"T1", "T2", "T3"}, kThreadEvents);
}

TEST(AuditLogProcessTest, KilledWriterLeavesALogThatLoadsOrIsLeftAsItWas) {
    ScratchDir scratch;
    const std::string dir = scratch / "Korvanta";
    const std::string logPath = dir + "/audit.jsonl";
    AuditLog log(dir);
    // Large lines make it likely that the kill lands inside a write and leaves a partial line.
    const std::string padding(64 * 1024, 'p');
    const pid_t writer = startChild([&] {
        AuditLog childLog(dir);
        // The bound is far more than can be written before the kill, so the writer should still be
        // appending when the signal arrives.
        for (int i = 0; i < 1000000; ++i) {
            childLog.append(AuditEvent::make(AuditAction::sourceRead, "crash-" + std::to_string(i),
                                             padding, ::getpid(), at(i)));
        }
        return 0;
    });
    // Waits until the log is larger than 20 * 65536 = 1310720 bytes, so that several complete
    // lines exist. After 20000 rounds of about a millisecond it stops waiting and goes on to the
    // kill.
    for (int wait = 0; wait < 20000; ++wait) {
        struct stat status {};
        if (::stat(logPath.c_str(), &status) == 0 &&
            status.st_size > static_cast<off_t>(20 * padding.size())) {
            break;
        }
        ::usleep(1000);
    }
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    EXPECT_EQ(waitChild(writer), 128 + SIGKILL);

    const std::string before = readBytes(logPath);
    ASSERT_FALSE(before.empty());
    std::vector<std::string_view> lines;
    // A log that ends in a newline adds no empty last entry; text after the final newline becomes
    // the last entry.
    for (std::string_view rest = before; !rest.empty();) {
        const auto end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // Every complete line is a valid event; at most the last one was cut short.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_TRUE(decodeLine(lines[i]).has_value()) << "line " << i;
    }
    const bool lastComplete = decodeLine(lines.back()).has_value();
    // Where the kill landed decides which branch is right: a complete last line must load in full,
    // and a partial one must be refused as unreadable.
    try {
        const auto events = log.load();
        EXPECT_TRUE(lastComplete);
        ASSERT_EQ(events.size(), lines.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].subject, "crash-" + std::to_string(i));
        }
    } catch (const AuditError& error) {
        EXPECT_FALSE(lastComplete);
        EXPECT_EQ(error.kind(), AuditError::Kind::unreadable);
    }
    // Loading must not repair or shorten the file, whichever way it went.
    EXPECT_EQ(readBytes(logPath), before);
    // The dead writer's locks went with it.
    EXPECT_NO_THROW(log.append(eventAt(0)));
}

// A file size limit in a child makes every write past it fail with EFBIG, as a full disk would.
int withFileSizeLimit(off_t bytes, const std::function<int()>& body) {
    // The limit is set in a child because it holds for the whole process. By default SIGXFSZ would
    // end that process before write() could return its error. Status 2 means the limit itself
    // could not be set.
    return inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? body() : 2;
    });
}

bool failsToWrite(const std::function<void()>& call) {
    try {
        call();
    } catch (const AuditError& error) {
        // An AuditError of another kind counts as false, and so does a call that succeeds.
        return error.kind() == AuditError::Kind::writeFailed;
    }
    return false;
}

TEST(AuditLogProcessTest, FailedWritesReportWriteFailedAndKeepTheLog) {
    testing::TempDir tmp;
    const std::string dir = tmp.mkdir("Korvanta");
    const std::string logPath = dir + "/audit.jsonl";
    AuditLog log(dir);
    // Times run from -50 to 49, so half the events lie before the later cut-off at(0).
    for (int i = 0; i < 100; ++i) {
        log.append(eventAt(i - 50));
    }
    const std::string before = readBytes(logPath);
    const off_t size = static_cast<off_t>(before.size());
    // Exit status 0 when an append in a child under the file-size limit fails to write.
    const auto appendFailsUnder = [&](off_t limit) {
        return withFileSizeLimit(limit, [&] {
            AuditLog childLog(dir);
            return failsToWrite([&] { childLog.append(eventAt(1000)); }) ? 0 : 1;
        });
    };

    // The limit equals the current size, so not a single byte can be added.
    EXPECT_EQ(appendFailsUnder(size), 0);
    EXPECT_EQ(readBytes(logPath), before);

    // The 50 events to keep fill about half the log, more than the quarter allowed, so writing the
    // pruned copy fails.
    EXPECT_EQ(withFileSizeLimit(size / 4,
                                [&] {
                                    AuditLog childLog(dir);
                                    return failsToWrite([&] { childLog.prune(at(0)); }) ? 0 : 1;
                                }),
              0);
    EXPECT_EQ(readBytes(logPath), before);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{".audit.lock", "audit.jsonl"}));

    // A write that stops part-way through the line is cut back, not left half-written.
    EXPECT_EQ(appendFailsUnder(size + 40), 0);
    EXPECT_EQ(readBytes(logPath), before);

    // Nothing stayed locked: the same operations succeed without the limit.
    log.append(eventAt(1000));
    // Removes -50 to -1 and keeps the event at exactly 0, so the cut-off itself is not expired.
    // The 50 left and the new one make 51.
    EXPECT_EQ(log.prune(at(0)), 50u);
    EXPECT_EQ(log.load().size(), 51u);
}

} // namespace
} // namespace korvanta
