#pragma once

#include "audit/AuditEvent.h"
#include "posix/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace korvanta {

struct PruneOutcome {
    std::size_t removed = 0;
    // Events before this moment were removed; absent when nothing could be (clock behind).
    std::optional<Timestamp> cutoff;
    // The clock is more than a day before the newest event, so nothing was removed.
    bool clockBehind = false;
};

struct RepairOutcome {
    std::size_t rejected = 0;
    // Where the rejected lines went; empty when there were none.
    std::filesystem::path rejectedFile;
};

// The application's activity record: `audit.jsonl` (one JSON object per line) in a private
// directory, or a list in memory when no directory is given. Every operation holds a recursive
// lock for this process and an exclusive flock on `.audit.lock` beside the log, so threads and
// other running copies never interleave; the lock order is the object lock, the lock file,
// then (appending only) the log file. Failures are AuditError unless stated otherwise.
class AuditLog {
public:
    // Without a directory the log lives in memory and this never fails. With one, creates it
    // and any missing parents with mode 0700 (an existing directory is left as it is), raising
    // the file system's failure as std::system_error; then requires it to be a real directory
    // of the current user with no group or other permission bits (unsafeStorage otherwise).
    // Creates no file.
    explicit AuditLog(std::optional<std::filesystem::path> directory);
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;

    // Every event in file order; an empty list while the log file does not exist. A log that
    // holds anything but valid events is unreadable as a whole and left untouched. A failing
    // read() is raised as std::system_error.
    std::vector<AuditEvent> load();
    // Returns only after the line is on disk (fsync). A last line that lacks its line feed
    // gets one first; a failed write or fsync cuts the file back to its size before the call.
    void append(const AuditEvent& event);
    // Removes the events earlier than `olderThan` (one exactly at it stays) and returns how
    // many went. Rewrites the file atomically, and only when something was removed.
    std::size_t prune(Timestamp olderThan);
    // Removes what expired under a retention of `days`, measured back from the earlier of `now`
    // and the newest event's time, so a clock set ahead removes nothing the real time would
    // keep; with `now` more than a day before the newest event, removes nothing at all.
    PruneOutcome pruneExpired(Timestamp now, std::int64_t days);
    // The same, but reads only the first line (the oldest event) unless that one has expired,
    // so a command that only appends does not read the whole log. An unreadable first line is
    // raised as such.
    PruneOutcome pruneIfDue(Timestamp now, std::int64_t days);
    // Calls `visit` for every event in file order, holding one line at a time, and `progress`
    // with the bytes read so far and the file's size every few megabytes. Raises the first
    // unreadable line after the events before it were visited.
    void scan(const std::function<void(const AuditEvent&)>& visit,
              const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});
    // Moves every unreadable line, byte for byte, into a new private file
    // `audit.rejected-<time>.jsonl` beside the log and rewrites the log without them, then
    // records "Log repaired" with the count. Nothing changes when every line is readable.
    RepairOutcome repair(Timestamp now);

    bool inMemory() const noexcept { return !file_; }

private:
    template <typename Step>
    auto withStorageLock(Step&& step);
    std::vector<AuditEvent> readEvents() const;
    posix::FileDescriptor openForReading() const;
    PruneOutcome pruneExpiredLocked(Timestamp now, std::int64_t days);
    void rewrite(const std::vector<AuditEvent>& events);
    void appendLocked(const AuditEvent& event);

    std::recursive_mutex mutex_;
    std::optional<std::filesystem::path> file_;
    std::optional<std::filesystem::path> lockFile_;
    std::vector<AuditEvent> memory_;
};

// Where the log lives on Linux: $XDG_STATE_HOME/Korvanta when that variable holds an absolute
// path, otherwise $HOME/.local/state/Korvanta. Throws std::runtime_error when neither is usable.
std::filesystem::path defaultAuditDirectory();

} // namespace korvanta
