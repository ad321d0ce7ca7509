/*
 * Stores events as lines of a file, or in memory_ when file_ is empty. Public operations run their
 * work as a step inside withStorageLock(), and the private methods they share expect that lock to
 * be held already. Reading goes from openForReading() through AuditLineReader to decodeLogLine().
 * Removal reads the events first and hands the survivors to rewrite(), so an unreadable line stops
 * it before anything changes. Appending instead adds to the existing file and cuts it back on
 * failure.
 */
#include "audit/AuditLog.h"

#include "audit/AuditError.h"
#include "audit/AuditLines.h"
#include "audit/AuditRepair.h"
#include "audit/PrivateExport.h"
#include "audit/PrivateFile.h"
#include "audit/Retention.h"
#include "posix/FileDescriptor.h"
#include "records/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korvanta {
namespace {

// `error` is the errno of a system call that failed, or 0 when none did.
[[noreturn]] void fail(AuditError::Kind kind, int error = 0) {
    throw AuditError(kind, error);
}

// An exclusive flock held for the lifetime of the object. The descriptor stays owned by the
// caller; the lock is released before it is closed.
class ExclusiveLock {
public:
    // Waits until other holders let go. A signal only restarts the wait; any other failure throws,
    // so no object exists without its lock.
    explicit ExclusiveLock(int fd) : fd_(fd) {
        int result = 0;
        do {
            result = ::flock(fd_, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            fail(AuditError::Kind::writeFailed, errno);
        }
    }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    ~ExclusiveLock() { ::flock(fd_, LOCK_UN); }

private:
    int fd_;
};

// Creates the directory and its missing parents, each with mode 0700; existing ones are left
// alone.
void createDirectories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const auto& part : directory) {
        partial /= part;
        // These parts name nothing to create; an empty part comes from a trailing slash.
        if (part.empty() || part == "/" || part == "." || part == "..") {
            continue;
        }
        // Trying mkdir and accepting EEXIST needs no earlier look, so another copy creating the
        // same folder at the same moment does no harm.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(),
                                    "Could not create the activity log folder");
        }
    }
}

posix::FileDescriptor openChecked(const std::filesystem::path& path, int flags) {
    posix::FileDescriptor fd(::open(path.c_str(), flags, 0600));
    if (!fd) {
        fail(AuditError::Kind::unsafeStorage, errno);
    }
    // The check is made on the open descriptor, not the path, so the file that passes is the very
    // one the caller goes on to use.
    if (!privateFile::isPrivateRegular(fd.get())) {
        fail(AuditError::Kind::unsafeStorage);
    }
    return fd;
}

// Whether the file's last byte is a line feed. An unreadable last byte counts as not one: an
// extra line feed before the next line only adds a blank line, which every load accepts.
bool endsWithLineFeed(int fd, off_t size) noexcept {
    char last = 0;
    // Needs a size above 0, which appendLocked() tests first.
    return ::pread(fd, &last, 1, size - 1) == 1 && last == '\n';
}

// Cuts off whatever a failed append left behind, so that a half-written line never makes the
// whole log unreadable. Nothing more can be done when this fails too.
void restoreSize(int fd, off_t size) noexcept {
    int result = 0;
    do {
        result = ::ftruncate(fd, size);
    } while (result != 0 && errno == EINTR);
    // The cut must reach the disk as well, or a crash could bring the partial line back.
    if (result == 0) {
        ::fsync(fd);
    }
}

} // namespace

AuditLog::AuditLog(std::optional<std::filesystem::path> directory) {
    // file_ and lockFile_ stay empty, which is how the other methods recognise a log in memory.
    if (!directory) {
        return;
    }
    createDirectories(*directory);
    struct stat status {};
    // lstat describes a link at the end of the path rather than its target, so a link to a
    // directory fails the next test.
    if (::lstat(directory->c_str(), &status) != 0) {
        fail(AuditError::Kind::unsafeStorage, errno);
    }
    // The mask 0077 covers the group and other bits: 0700 leaves 0 and passes, while 0750 leaves
    // 0050 and is refused.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 0077) != 0) {
        fail(AuditError::Kind::unsafeStorage);
    }
    file_ = *directory / "audit.jsonl";
    lockFile_ = *directory / ".audit.lock";
    // What a prune interrupted by a crash left behind.
    PrivateExport::removeStaleTemporaries(*directory, std::chrono::system_clock::now());
}

// With a directory, a step must call the private methods, not the public ones. Each public call
// opens the lock file anew, and flock treats that as a separate holder that would wait for this
// one, even on the same thread. On leaving, also by an exception, the flock goes first, then the
// descriptor, then the mutex.
template <typename Step>
auto AuditLog::withStorageLock(Step&& step) {
    const std::lock_guard guard(mutex_);
    if (!lockFile_) {
        return step();
    }
    // The lock sits on a file of its own that nothing here rewrites, so it keeps guarding while
    // the log is being rewritten.
    const auto lockFile =
        openChecked(*lockFile_, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CREAT | O_CLOEXEC);
    const ExclusiveLock lock(lockFile.get());
    return step();
}

std::vector<AuditEvent> AuditLog::load() {
    return withStorageLock([this] { return readEvents(); });
}

void AuditLog::append(const AuditEvent& event) {
    withStorageLock([&] { appendLocked(event); });
}

std::size_t AuditLog::prune(Timestamp olderThan) {
    return withStorageLock([&] {
        std::vector<AuditEvent> events = readEvents();
        const std::size_t removed = std::erase_if(
            events, [&](const AuditEvent& event) { return event.timestamp < olderThan; });
        if (removed > 0) {
            rewrite(events);
        }
        return removed;
    });
}

PruneOutcome AuditLog::pruneExpired(Timestamp now, std::int64_t days) {
    return withStorageLock([&] { return pruneExpiredLocked(now, days); });
}

PruneOutcome AuditLog::pruneIfDue(Timestamp now, std::int64_t days) {
    return withStorageLock([&] {
        // Events in memory cost no file reading, so there is no shortcut to take.
        if (!file_) {
            return pruneExpiredLocked(now, days);
        }
        const posix::FileDescriptor fd = openForReading();
        if (!fd) {
            return PruneOutcome{};
        }
        AuditLineReader reader(fd.get());
        auto line = reader.next();
        // Blank lines hold no event, so the first line with text decides.
        while (line && line->empty()) {
            line = reader.next();
        }
        // Nothing can have expired before the oldest event did, whatever the newest one says.
        if (!line ||
            decodeLogLine(*line, reader.number()).timestamp >= retentionCutoff(now, days)) {
            return PruneOutcome{};
        }
        // Reads again from the start through a descriptor of its own. The lock held since the
        // first look keeps other copies from changing the log in between.
        return pruneExpiredLocked(now, days);
    });
}

PruneOutcome AuditLog::pruneExpiredLocked(Timestamp now, std::int64_t days) {
    std::vector<AuditEvent> events = readEvents();
    // File order need not be time order, since appended events carry whatever time their maker
    // gave, so the maximum is taken rather than the last. It stays empty for an empty log.
    std::optional<Timestamp> newest;
    for (const AuditEvent& event : events) {
        newest = newest ? std::max(*newest, event.timestamp) : event.timestamp;
    }
    const RetentionWindow window = retentionWindow(now, newest, days);
    // Without a cutoff nothing may be removed, and the caller is told that the clock is behind.
    if (!window.cutoff) {
        return PruneOutcome{0, std::nullopt, true};
    }
    const std::size_t removed = std::erase_if(
        events, [&](const AuditEvent& event) { return event.timestamp < *window.cutoff; });
    if (removed > 0) {
        rewrite(events);
    }
    return PruneOutcome{removed, window.cutoff, false};
}

void AuditLog::rewrite(const std::vector<AuditEvent>& events) {
    if (!file_) {
        memory_ = events;
        return;
    }
    // Adding up the hints first lets one reservation serve nearly the whole text: a subject of 20
    // bytes and a detail of 40 count as 220.
    std::size_t size = 0;
    for (const AuditEvent& event : events) {
        size += lineSizeHint(event);
    }
    std::string bytes;
    bytes.reserve(size);
    for (const AuditEvent& event : events) {
        appendLine(bytes, event);
    }
    PrivateExport::write(bytes, *file_);
}

void AuditLog::scan(const std::function<void(const AuditEvent&)>& visit,
                    const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    // Both callbacks run with the storage lock held, so a slow one keeps other threads and copies
    // waiting. What they throw ends the scan and releases the lock.
    withStorageLock([&] {
        if (!file_) {
            for (const AuditEvent& event : memory_) {
                visit(event);
            }
            return;
        }
        const posix::FileDescriptor fd = openForReading();
        if (!fd) {
            return;
        }
        struct stat status {};
        // The size serves only the progress report, so a failed fstat gives 0 instead of ending
        // the scan.
        const std::uint64_t size =
            ::fstat(fd.get(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
        constexpr std::uint64_t kProgressStep = std::uint64_t{4} << 20;
        std::uint64_t reported = 0;
        AuditLineReader reader(fd.get());
        while (const auto line = reader.next()) {
            if (!line->empty()) {
                visit(decodeLogLine(*line, reader.number()));
            }
            // A step is 4,194,304 bytes, and reports fall on line ends: with lines of 1,000 bytes
            // the first comes at 4,195,000. The rest after the last step is not reported, so a 3
            // MiB log gives no call at all.
            if (progress && reader.consumed() >= reported + kProgressStep) {
                reported = reader.consumed();
                progress(reported, size);
            }
        }
    });
}

posix::FileDescriptor AuditLog::openForReading() const {
    // O_NONBLOCK keeps the open from waiting for a writer if a named pipe stands at this path, and
    // O_NOFOLLOW makes a link there fail.
    posix::FileDescriptor fd(
        ::open(file_->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    // A missing file is an empty log, not a failure; callers recognise it by the empty descriptor.
    if (!fd && errno == ENOENT) {
        return fd;
    }
    if (!fd) {
        fail(AuditError::Kind::unsafeStorage, errno);
    }
    if (!privateFile::isPrivateRegular(fd.get())) {
        fail(AuditError::Kind::unsafeStorage);
    }
    return fd;
}

std::vector<AuditEvent> AuditLog::readEvents() const {
    if (!file_) {
        return memory_;
    }
    const posix::FileDescriptor fd = openForReading();
    std::vector<AuditEvent> events;
    if (!fd) {
        return events;
    }
    AuditLineReader reader(fd.get());
    while (const auto line = reader.next()) {
        // A skipped blank line still counts in number(), so an error names the line an editor
        // would show.
        if (!line->empty()) {
            events.push_back(decodeLogLine(*line, reader.number()));
        }
    }
    return events;
}

RepairOutcome AuditLog::repair(Timestamp now) {
    return withStorageLock([&] {
        // A log in memory takes the same early return as a missing file, since neither has lines
        // to move.
        const posix::FileDescriptor fd = file_ ? openForReading() : posix::FileDescriptor();
        if (!fd) {
            return RepairOutcome{};
        }
        const RepairSplit split = splitUnreadableLines(readWholeFile(fd.get()));
        if (split.count == 0) {
            return RepairOutcome{};
        }
        // The rejected lines are written out before the log is replaced. If the second write
        // fails, they stand in both files rather than in neither.
        RepairOutcome outcome{split.count,
                              writeRejectedLines(file_->parent_path(), now, split.rejected)};
        PrivateExport::write(split.kept, *file_);
        const std::string lines =
            split.count == 1 ? " unreadable line to " : " unreadable lines to ";
        // The entry goes into the log just rewritten, through appendLocked() because the storage
        // lock is already held. A count of 1200 reads "Moved 1,200 unreadable lines to" and the
        // file's name. If this append fails, the repair itself stays done.
        appendLocked(AuditEvent::make(AuditAction::logRepaired, "Activity log",
                                      "Moved " + groupedNumber(split.count) + lines +
                                          outcome.rejectedFile.filename().string(),
                                      static_cast<std::int32_t>(::getpid()), now));
        return outcome;
    });
}

void AuditLog::appendLocked(const AuditEvent& event) {
    if (!file_) {
        memory_.push_back(event);
        return;
    }
    std::string line = encodeLine(event);
    // Opened for reading too, to see whether the last line still lacks its line feed.
    posix::FileDescriptor fd(::open(
        file_->c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) {
        fail(AuditError::Kind::unsafeStorage, errno);
    }
    // This lock is on the log file, not the lock file, so the two do not block each other. It is
    // taken before fstat because restoreSize() cuts back to that size: one measured earlier could
    // miss a line added meanwhile, and the cut would remove it.
    const ExclusiveLock lock(fd.get());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        fail(AuditError::Kind::unsafeStorage, errno);
    }
    if (!privateFile::isPrivateRegular(status)) {
        fail(AuditError::Kind::unsafeStorage);
    }
    // Without its line feed the last line would run into this one and both would be lost.
    if (status.st_size > 0 && !endsWithLineFeed(fd.get(), status.st_size)) {
        // The line feed travels in the same buffer as the new line, so a failed write takes both
        // away again.
        line.insert(line.begin(), '\n');
    }
    if (!privateFile::writeAll(fd.get(), line) || ::fsync(fd.get()) != 0) {
        // Saved first, because the calls in restoreSize() may overwrite errno.
        const int error = errno;
        restoreSize(fd.get(), status.st_size);
        fail(AuditError::Kind::writeFailed, error);
    }
}

std::filesystem::path defaultAuditDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is passed over as if unset, since the log would otherwise move with the
    // working directory.
    if (state != nullptr && state[0] == '/') {
        return std::filesystem::path(state) / "Korvanta";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "state" / "Korvanta";
    }
    throw std::runtime_error(
        "The activity log folder is unknown: neither XDG_STATE_HOME nor HOME is an absolute "
        "path.");
}

} // namespace korvanta
