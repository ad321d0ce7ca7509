/*
 * Runs a scan as three steps: begin() records the start and hands out a ScanJob, the job's walk()
 * scans and logs each source access, and finish() records the end. scan() does all three in turn
 * on the calling thread. Failures inside a walk are kept in the ScanOutcome, so that finish() can
 * act on them afterwards.
 */
#include "services/ScanService.h"

#include "scanner/SourceScanner.h"
#include "services/ScanEvents.h"

#include <unistd.h>
#include <utility>

namespace korvanta {
namespace {

std::int32_t ownProcessID() {
    return static_cast<std::int32_t>(::getpid());
}

// Passes the event's own process ID and timestamp on, so the record keeps the time set when the
// event was built.
Result<AuditEvent> recordEvent(ActivityService& activity, AuditEvent event) {
    return activity.record(event.action, std::move(event.subject), std::move(event.detail),
                           event.processID, event.timestamp);
}

} // namespace

ScanJob::ScanJob(std::shared_ptr<AuditLog> log, ScanRequest request, std::int32_t processID)
    : log_(std::move(log)), request_(std::move(request)), processID_(processID) {}

ScanOutcome ScanJob::walk(ScanControl& control, const ScanObserver& observer) const {
    ScanOutcome outcome;
    const auto access = [&](const SourceAccess& sourceAccess) {
        AuditEvent event = ScanEvents::sourceAccess(sourceAccess, processID_);
        // Appends to the log directly, not through the activity service, because a walk may run on
        // another thread.
        auto appended = attempt(Failure::Kind::activityLog, [&] { log_->append(event); });
        if (!appended) {
            // Saved in the outcome before the throw, since the scanner absorbs the exception and
            // would leave walk() without the Failure itself.
            outcome.recordingFailure = appended.error();
            // The scanner stops at a failed callback and says so in its notices.
            throw FailureError(appended.error());
        }
        // Reached only after a successful append, so accessEvents and the observer see nothing
        // that the log refused.
        outcome.accessEvents.push_back(std::move(event));
        if (observer.recorded) {
            observer.recorded(sourceAccess);
        }
    };
    const auto progress = [&](const ScanProgress& value) {
        if (observer.progress) {
            observer.progress(value);
        }
    };
    auto scanned = attempt(Failure::Kind::other, [&] {
        return SourceScanner::scan(request_.roots, request_.options, control, progress, access);
    });
    if (scanned) {
        outcome.report = std::move(scanned.value());
    } else {
        outcome.scanFailure = scanned.error();
    }
    return outcome;
}

Result<ScanOutcome> ScanService::scan(ScanRequest request, ScanControl& control,
                                      const ScanObserver& observer) {
    auto job = begin(std::move(request));
    if (!job) {
        return Unexpected{job.error()};
    }
    ScanOutcome outcome = job->walk(control, observer);
    if (outcome.scanFailure) {
        return Unexpected{*outcome.scanFailure};
    }
    auto finished = finish(outcome.report, outcome.recordingFailure);
    // With a failure from the walk, finish() returns that same failure and nothing changes here.
    // Otherwise a refused end event is noted in the outcome, and the caller still gets the report.
    if (!finished && !outcome.recordingFailure) {
        outcome.recordingFailure = finished.error();
    }
    return outcome;
}

Result<ScanJob> ScanService::begin(ScanRequest request) {
    const std::int32_t processID = ownProcessID();
    auto started = recordEvent(
        activity_, ScanEvents::started(request.roots.size(), processID, activity_.now()));
    if (!started) {
        return Unexpected{started.error()};
    }
    // The job shares ownership of the log, which therefore stays alive for the whole walk.
    return ScanJob(activity_.log(), std::move(request), processID);
}

Result<AuditEvent> ScanService::finish(const ScanReport& report,
                                       const std::optional<Failure>& recordingFailure) {
    // Breaks the service here rather than in walk(), which must not touch it from a worker thread.
    if (recordingFailure) {
        activity_.breakWith(*recordingFailure);
        return Unexpected{*recordingFailure};
    }
    return recordEvent(activity_, ScanEvents::finished(report, ownProcessID(), activity_.now()));
}

} // namespace korvanta
