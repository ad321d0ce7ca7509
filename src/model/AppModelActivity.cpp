/*
 * Drops expired activity events from the log and from the in-memory list, and handles repair and
 * export of that activity. maintainActivity starts the prune as a task and finishCleanup receives
 * its result; they share maintainingActivity_, raised before the task starts and lowered when the
 * result arrives, so calls in between return at once. A failed prune lands in retentionError_,
 * while repair and export report their failures through setError.
 */
#include "model/AppModel.h"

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
    // The time and day count are copied, so a setting changed meanwhile leaves a running prune
    // alone; activity_ is held by reference and must outlive the task.
    cleanupTask_.start([&activity = activity_, current, days = retentionDays_](
                           const auto&) { return activity.prune(current, days); },
                       [this](Result<PruneOutcome> pruned) { finishCleanup(std::move(pruned)); });
}

void AppModel::finishCleanup(Result<PruneOutcome> pruned) {
    if (!pruned) {
        retentionError_ = pruned.error().text;
        emit retentionErrorChanged();
    } else {
        // With the clock behind the log's newest event nothing expired, here as in the file.
        const std::optional<Timestamp> cutoff = pruned->cutoff;
        // Only strictly earlier events go; one stamped exactly at the cutoff stays.
        const auto expired =
            cutoff
                ? std::erase_if(events_,
                                [&](const AuditEvent& event) { return event.timestamp < *cutoff; })
                : 0;
        if (expired > 0) {
            emit eventsChanged();
        }
        // Set on success only, so a failed prune doesn't push back the next due one.
        lastActivityCleanup_ = now();
    }
    maintainingActivity_ = false;
    emit maintainingActivityChanged();
}

void AppModel::repairActivityLog() {
    if (demo_ || !auditFailure_) {
        return;
    }
    auto repaired = activity_.repair();
    if (!repaired) {
        setError(repaired.error());
        return;
    }
    auditFailure_.reset();
    emit auditFailureChanged();
    // If the reload gives no result, events_ keeps what it held.
    if (auto loaded =
            attempt(Failure::Kind::activityLog, [this] { return activity_.log()->load(); })) {
        events_ = std::move(loaded.value());
        emit eventsChanged();
    }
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
        setError(written.error());
    }
}

} // namespace korvanta
