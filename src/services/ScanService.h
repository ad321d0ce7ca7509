#pragma once

#include "audit/AuditEvent.h"
#include "audit/AuditLog.h"
#include "scanner/ScanControl.h"
#include "scanner/ScanOptions.h"
#include "scanner/ScanReport.h"
#include "services/ActivityService.h"
#include "services/Failure.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvanta {

// What to scan: absolute paths, taken in order, and the scanner's options.
struct ScanRequest {
    std::vector<std::string> roots;
    ScanOptions options;
};

// What the scanning thread is told as the scan goes on, on that thread.
struct ScanObserver {
    std::function<void(const ScanProgress&)> progress;
    // After the access's event is on disk, before the scan goes on.
    std::function<void(const SourceAccess&)> recorded;
};

// What a scan left behind.
struct ScanOutcome {
    ScanReport report;
    // One event per source read, as written, in the order of the report's accesses.
    std::vector<AuditEvent> accessEvents;
    // The log refused an event: the scan stopped there and the report stands; finish() breaks
    // the activity service with this failure, so nothing more is recorded.
    std::optional<Failure> recordingFailure;
    // The scanner itself failed (out of memory, no random source); the report is empty. Only a
    // walk reports it here: ScanService::scan answers with it as its failure.
    std::optional<Failure> scanFailure;

    // The outcome of a scanner that failed before it reported anything.
    static ScanOutcome failed(Failure failure) {
        ScanOutcome outcome;
        outcome.scanFailure = std::move(failure);
        return outcome;
    }
};

// A scan whose start is on record. Its walk may run on any thread: it writes only to the log,
// which serialises its writers, and touches no service.
class ScanJob {
public:
    // Runs the scanner and records every source it reads. A refused record stops the scan.
    ScanOutcome walk(ScanControl& control, const ScanObserver& observer) const;

private:
    friend class ScanService;
    ScanJob(std::shared_ptr<AuditLog> log, ScanRequest request, std::int32_t processID);

    std::shared_ptr<AuditLog> log_;
    ScanRequest request_;
    std::int32_t processID_;
};

// One scan and its activity: "Scan started", one "Source read" or "Source read failed" per
// file, then "Scan completed" or "Scan cancelled". Without a working log nothing is scanned.
// begin() and finish() run on the activity service's thread; the window walks in between on a
// worker thread, the command line calls scan() for all three.
class ScanService {
public:
    explicit ScanService(ActivityService& activity) : activity_(activity) {}

    Result<ScanOutcome> scan(ScanRequest request, ScanControl& control,
                             const ScanObserver& observer = {});

    // Records the start; a refusal means nothing may be scanned.
    Result<ScanJob> begin(ScanRequest request);
    // Records the end of a walk that left `report`, or, when its recording failed, breaks the
    // log with that failure and records nothing more.
    Result<AuditEvent> finish(const ScanReport& report,
                              const std::optional<Failure>& recordingFailure);

private:
    ActivityService& activity_;
};

} // namespace korvanta
