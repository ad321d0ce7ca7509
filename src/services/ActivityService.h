#pragma once

#include "audit/AuditEvent.h"
#include "audit/AuditLog.h"
#include "services/Clock.h"
#include "services/Failure.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanta {

// Who hears about the log: each event once it is on disk, and the failure that broke the log.
struct ActivityListener {
    std::function<void(const AuditEvent&)> recorded;
    std::function<void(const Failure&)> broken;
};

// The activity log as the workflows use it: opening, recording, pruning and exporting. The
// first failure to open or to append breaks it for the rest of the process: every later record
// is refused, so no gap in the log goes unnoticed. Used from one thread, except prune().
class ActivityService {
public:
    enum class Storage { memory, disk };

    ActivityService(Clock clock, ActivityListener listener = {});

    // Opens the log (on disk in `folder`, or defaultAuditDirectory() when absent), removes what
    // expired under `retentionDays` (AuditLog::pruneExpired) and returns what is left, oldest
    // first.
    Result<std::vector<AuditEvent>>
    open(Storage storage, std::optional<std::filesystem::path> folder, std::int64_t retentionDays);
    // Opens the log on disk for a command that only records: the log is read only when its
    // oldest event has expired (AuditLog::pruneIfDue), so its size costs nothing.
    Result<void> openForRecording(std::optional<std::filesystem::path> folder,
                                  std::int64_t retentionDays);
    // Records into a log opened elsewhere, as it is: nothing is pruned or loaded.
    void attach(std::shared_ptr<AuditLog> log);
    // Writes one event; `pid` defaults to this process and `at` to now.
    Result<AuditEvent> record(AuditAction action, std::string subject, std::string detail,
                              std::optional<std::int32_t> pid = std::nullopt,
                              std::optional<Timestamp> at = std::nullopt);
    // Removes what expired under `retentionDays` at `now` (AuditLog::pruneExpired). Safe on a
    // worker thread while the log is open.
    Result<PruneOutcome> prune(Timestamp now, std::int64_t retentionDays) const;
    // Moves the log's unreadable lines aside (AuditLog::repair) and, once it reads again,
    // lets this service record again.
    Result<RepairOutcome> repair();
    // Writes `events` to `destination`, readable by the user only.
    static Result<void> exportEvents(const std::vector<AuditEvent>& events,
                                     const std::filesystem::path& destination);

    // Breaks the log with a failure seen elsewhere (a worker's own append); the first one stays.
    void breakWith(Failure failure);

    bool usable() const { return log_ && !failure_; }
    const std::optional<Failure>& failure() const { return failure_; }
    const std::shared_ptr<AuditLog>& log() const { return log_; }
    Timestamp now() const { return clock_(); }

private:
    Clock clock_;
    ActivityListener listener_;
    std::shared_ptr<AuditLog> log_;
    std::optional<Failure> failure_;
};

// Records that the window opened, in an open log. Failing leaves the log broken.
Result<AuditEvent> recordAppOpened(ActivityService& activity);

} // namespace korvanta
