/*
 * Removes expired activity from the log and the window's list, and exports that list on request.
 * maintainActivity prunes the log on a worker and hands the result to finishCleanup, which applies
 * the same cutoff to the listed events. The maintainingActivity_ flag spans both halves, so
 * cleanups never overlap.
 */
#include "audit/Retention.h"
#include "model/AppModel.h"

#include <algorithm>
#include <utility>

namespace korvanta {

void AppModel::maintainActivity(CleanupTiming timing) {
    if (!activity_.usable() || maintainingActivity_) {
        return;
    }
    const Timestamp current = now();
    // Adding to the last time rather than subtracting it keeps the initial Timestamp::min() from
    // overflowing, and makes a first cleanup due at once.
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

    // The worker gets a reference to the activity service and a copy of the cutoff, not the model;
    // `this` is used in the completion callback.
    cleanupTask_.start(
        [&activity = activity_, cutoff](const auto&) {
            std::optional<std::string> failure;
            if (auto pruned = activity.prune(cutoff); !pruned) {
                failure = pruned.error().text;
            }
            return failure;
        },
        [this, cutoff](std::optional<std::string> failure) {
            finishCleanup(cutoff, std::move(failure));
        });
}

void AppModel::finishCleanup(Timestamp cutoff, std::optional<std::string> failure) {
    if (failure) {
        retentionError_ = std::move(failure);
        emit retentionErrorChanged();
    } else {
        // An event exactly at the cutoff stays listed.
        const auto expired = std::erase_if(
            events_, [cutoff](const AuditEvent& event) { return event.timestamp < cutoff; });
        if (expired > 0) {
            emit eventsChanged();
        }
        // Set on success only, so after a failure the next whenDue check tries again instead of
        // waiting a whole interval.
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
    // An empty path is treated like a cancelled panel.
    if (!destination || destination->empty()) {
        return;
    }
    if (auto written = ActivityService::exportEvents(events_, *destination); !written) {
        setError(written.error().text);
    }
}

} // namespace korvanta
