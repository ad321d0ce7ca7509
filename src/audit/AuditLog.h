#pragma once

#include "audit/AuditEvent.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace korvanta {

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

    bool inMemory() const noexcept { return !file_; }

private:
    template <typename Step>
    auto withStorageLock(Step&& step);
    std::vector<AuditEvent> readEvents() const;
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
