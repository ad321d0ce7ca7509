/*
 * Keeps an audit log open and writes the application's events to it. The log comes from open(),
 * openForRecording() or attach(); record() then appends to it and tells the listener. Once
 * breakWith() has stored a failure, record() returns that failure without touching the log, until
 * repair() succeeds and clears it. Errors thrown inside attempt() come back in the Result.
 */
#include "services/ActivityService.h"

#include "audit/ActivityExport.h"
#include "audit/AuditError.h"
#include "audit/PrivateExport.h"

#include <unistd.h>
#include <utility>

namespace korvanta {

ActivityService::ActivityService(Clock clock, ActivityListener listener)
    : clock_(std::move(clock)), listener_(std::move(listener)) {}

Result<std::vector<AuditEvent>> ActivityService::open(Storage storage,
                                                      std::optional<std::filesystem::path> folder,
                                                      std::int64_t retentionDays) {
    auto opened = attempt(Failure::Kind::activityLog, [&] {
        // Memory storage drops a folder the caller passed; disk storage fills in the default only
        // when none was given.
        if (storage == Storage::memory) {
            folder.reset();
        } else if (!folder) {
            folder = defaultAuditDirectory();
        }
        log_ = std::make_shared<AuditLog>(folder);
        // Pruned before loading, so the events returned no longer include those just removed.
        log_->pruneExpired(now(), retentionDays);
        return log_->load();
    });
    // If pruning or loading throws, log_ is already set; the stored failure is what keeps usable()
    // false.
    if (!opened) {
        breakWith(opened.error());
    }
    return opened;
}

Result<void> ActivityService::openForRecording(std::optional<std::filesystem::path> folder,
                                               std::int64_t retentionDays) {
    auto opened = attempt(Failure::Kind::activityLog, [&] {
        log_ = std::make_shared<AuditLog>(folder ? *folder : defaultAuditDirectory());
        log_->pruneIfDue(now(), retentionDays);
    });
    if (!opened) {
        breakWith(opened.error());
    }
    return opened;
}

// A failure stored earlier stays, so a service already broken still refuses records after this.
void ActivityService::attach(std::shared_ptr<AuditLog> log) {
    log_ = std::move(log);
}

Result<AuditEvent> ActivityService::record(AuditAction action, std::string subject,
                                           std::string detail, std::optional<std::int32_t> pid,
                                           std::optional<Timestamp> at) {
    if (failure_) {
        return Unexpected{*failure_};
    }
    // Refused without breaking the service, so records can succeed once a log is opened or
    // attached.
    if (!log_) {
        return Unexpected{
            failureOf(AuditError(AuditError::Kind::unsafeStorage), Failure::Kind::activityLog)};
    }
    AuditEvent event =
        AuditEvent::make(action, std::move(subject), std::move(detail),
                         pid.value_or(static_cast<std::int32_t>(::getpid())), at.value_or(now()));
    auto appended = attempt(Failure::Kind::activityLog, [&] { log_->append(event); });
    if (!appended) {
        breakWith(appended.error());
        return Unexpected{appended.error()};
    }
    // Reached only after the append succeeded, so the listener never hears of an event that was
    // refused.
    if (listener_.recorded) {
        listener_.recorded(event);
    }
    return event;
}

// A failure here goes to the caller only: failure_ is neither read nor written, so a worker thread
// does not race with record() over it.
Result<PruneOutcome> ActivityService::prune(Timestamp now, std::int64_t retentionDays) const {
    return attempt(Failure::Kind::activityLog,
                   [&] { return log_->pruneExpired(now, retentionDays); });
}

Result<RepairOutcome> ActivityService::repair() {
    auto repaired = attempt(Failure::Kind::activityLog, [&] {
        if (!log_) {
            throw AuditError(AuditError::Kind::unsafeStorage);
        }
        RepairOutcome outcome = log_->repair(now());
        // Only a log that now reads whole takes records again.
        (void)log_->load();
        return outcome;
    });
    // If the reload threw, `repaired` holds an error and the earlier failure stays.
    if (repaired && failure_) {
        failure_.reset();
    }
    return repaired;
}

Result<void> ActivityService::exportEvents(const std::vector<AuditEvent>& events,
                                           const std::filesystem::path& destination) {
    return attempt(Failure::Kind::export_,
                   [&] { PrivateExport::write(exportJson(events), destination); });
}

void ActivityService::breakWith(Failure failure) {
    if (failure_) {
        return;
    }
    // Stored before the listener runs, so that a listener asking this service finds failure() set
    // and usable() false.
    failure_ = std::move(failure);
    if (listener_.broken) {
        listener_.broken(*failure_);
    }
}

Result<AuditEvent> recordAppOpened(ActivityService& activity) {
    return activity.record(AuditAction::sessionStarted, "Korvanta",
                           "Application activity only. External file access is not monitored.");
}

} // namespace korvanta
