/*
 * Builds the audit events for the start of a scan, for each source it accesses and for its end.
 * These functions only construct events; writing them to the log is left to the caller. The start
 * and end events share one subject, and each event takes its process ID from the caller.
 */
#include "services/ScanEvents.h"

#include "records/Counted.h"

#include <string>

namespace korvanta::ScanEvents {
namespace {

constexpr const char* kSelectedSources = "Selected sources";

} // namespace

AuditEvent started(std::size_t sourceCount, std::int32_t processID, Timestamp now) {
    return AuditEvent::make(AuditAction::scanStarted, kSelectedSources,
                            counted(sourceCount, "source", "sources") +
                                "; no count, depth, or file-size cutoff",
                            processID, now);
}

// Takes the time from the access itself rather than a `now` argument, so the event keeps the
// moment of the read even when it is built later.
AuditEvent sourceAccess(const SourceAccess& access, std::int32_t processID) {
    return AuditEvent::make(access.succeeded ? AuditAction::sourceRead
                                             : AuditAction::sourceReadFailed,
                            access.path, "Environment inventory scan", processID, access.timestamp);
}

// A cancelled scan differs only in its action; the counts are still given and cover what the
// report holds.
AuditEvent finished(const ScanReport& report, std::int32_t processID, Timestamp now) {
    return AuditEvent::make(report.cancelled ? AuditAction::scanCancelled
                                             : AuditAction::scanCompleted,
                            kSelectedSources,
                            counted(report.filesScanned, "file", "files") + "; " +
                                counted(report.observations.size(), "assignment", "assignments") +
                                "; " + counted(report.notices.size(), "notice", "notices"),
                            processID, now);
}

} // namespace korvanta::ScanEvents
