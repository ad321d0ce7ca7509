#include "services/ActivityService.h"

#include "audit/ActivityExport.h"
#include "audit/AuditError.h"
#include "audit/PrivateExport.h"
#include "audit/Retention.h"

#include <unistd.h>
#include <utility>

namespace korvanta {

ActivityService::ActivityService(Clock clock, ActivityListener listener)
    : clock_(std::move(clock)), listener_(std::move(listener)) {}

Result<std::vector<AuditEvent>> ActivityService::open(Storage storage,
                                                      std::optional<std::filesystem::path> folder,
                                                      std::int64_t retentionDays) {
    auto opened = attempt(Failure::Kind::activityLog, [&] {
        if (storage == Storage::memory) {
            folder.reset();
        } else if (!folder) {
            folder = defaultAuditDirectory();
        }
        log_ = std::make_shared<AuditLog>(folder);
        log_->prune(retentionCutoff(now(), retentionDays));
        return log_->load();
    });
    if (!opened) {
        breakWith(opened.error());
    }
    return opened;
}

void ActivityService::attach(std::shared_ptr<AuditLog> log) {
    log_ = std::move(log);
}

Result<AuditEvent> ActivityService::record(AuditAction action, std::string subject,
                                           std::string detail, std::optional<std::int32_t> pid,
                                           std::optional<Timestamp> at) {
    if (!usable()) {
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
    if (listener_.recorded) {
        listener_.recorded(event);
    }
    return event;
}

Result<void> ActivityService::prune(Timestamp cutoff) const {
    return attempt(Failure::Kind::activityLog, [&] { log_->prune(cutoff); });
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
    failure_ = std::move(failure);
    if (listener_.broken) {
        listener_.broken(*failure_);
    }
}

} // namespace korvanta
