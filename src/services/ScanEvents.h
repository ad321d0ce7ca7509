#pragma once

#include "audit/AuditEvent.h"
#include "scanner/ScanReport.h"

#include <cstddef>
#include <cstdint>

namespace korvanta::ScanEvents {

// The events one scan records, shared by the window's model and the command line so that both
// write the same activity. None of them carries a value.

// "Scan started" / "Selected sources" / "<n> sources; no count, depth, or file-size cutoff".
AuditEvent started(std::size_t sourceCount, std::int32_t processID, Timestamp now);

// "Source read" or "Source read failed" for the accessed path, at the time of the access.
AuditEvent sourceAccess(const SourceAccess& access, std::int32_t processID);

// "Scan completed" or "Scan cancelled" with the files, assignments and notices counts.
AuditEvent finished(const ScanReport& report, std::int32_t processID, Timestamp now);

} // namespace korvanta::ScanEvents
