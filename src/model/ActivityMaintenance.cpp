#include "audit/Retention.h"
#include "model/AppModel.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <utility>

namespace korvanta {

void AppModel::maintainActivity(CleanupTiming timing) {
    if (!activity_.usable() || maintainingActivity_) {
        return;
    }
    const Timestamp current = now();
    if (timing == CleanupTiming::whenDue && current < lastActivityCleanup_ + cleanupInterval_) {
        return;
    }
    maintainingActivity_ = true;
    emit maintainingActivityChanged();
    if (retentionError_) {
        retentionError_.reset();
        emit retentionErrorChanged();
    }
    const Timestamp cutoff = retentionCutoff(current, retentionDays_);

    // The previous cleanup has already delivered its result; it may still be returning.
    if (cleanupThread_.joinable()) {
        cleanupThread_.join();
    }
    cleanupThread_ = std::thread([self = QPointer<AppModel>(this), &activity = activity_, cutoff] {
        std::optional<std::string> failure;
        if (auto pruned = activity.prune(cutoff); !pruned) {
            failure = pruned.error().text;
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, cutoff, failure = std::move(failure)]() mutable {
                if (self) {
                    self->finishCleanup(cutoff, std::move(failure));
                }
            },
            Qt::QueuedConnection);
    });
}

void AppModel::finishCleanup(Timestamp cutoff, std::optional<std::string> failure) {
    if (failure) {
        retentionError_ = std::move(failure);
        emit retentionErrorChanged();
    } else {
        const auto expired = std::erase_if(
            events_, [cutoff](const AuditEvent& event) { return event.timestamp < cutoff; });
        if (expired > 0) {
            emit eventsChanged();
        }
        lastActivityCleanup_ = now();
    }
    maintainingActivity_ = false;
    emit maintainingActivityChanged();
}

// Writes what the window lists at this moment; the log itself is neither read nor written.
void AppModel::exportAudit() {
    if (!exportPanel_) {
        return;
    }
    const std::optional<std::filesystem::path> destination = exportPanel_->chooseDestination(
        "Korvanta-activity.json", "Exports app activity, including variable names, source paths, "
                                  "and process metadata. Secret values are excluded.");
    if (!destination || destination->empty()) {
        return;
    }
    if (auto written = ActivityService::exportEvents(events_, *destination); !written) {
        setError(written.error().text);
    }
}

} // namespace korvanta
