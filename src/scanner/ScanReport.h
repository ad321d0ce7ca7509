#pragma once

#include "inventory/Observation.h"
#include "records/Dates.h"
#include "records/Uuid.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvanta {

struct ScanProgress {
    std::uint64_t entries = 0;
    std::uint64_t files = 0;
    std::uint64_t assignments = 0;

    bool operator==(const ScanProgress&) const = default;
};

// One attempt to read one file.
struct SourceAccess {
    std::string path;
    bool succeeded = false;
    Timestamp timestamp;
    // The folder the file's findings are relative to, as for its observations
    // (ObservedFile::findingBase), whether or not the file holds any.
    std::string findingBase = {};
    // Read by a worker ahead of a stop: the access is recorded because the read happened, but
    // nothing the file holds is in the report.
    bool beyondStop = false;
};

struct ScanReport {
    std::vector<Observation> observations;
    std::uint64_t filesScanned = 0;
    std::uint64_t entriesExamined = 0;
    std::uint64_t excludedFiles = 0;
    std::uint64_t excludedDirectories = 0;
    std::uint64_t symbolicLinksSkipped = 0;
    bool cancelled = false;
    std::vector<std::string> notices;
    Timestamp completedAt = std::chrono::system_clock::now();
    std::vector<SourceAccess> accesses;
    // Roots that do not exist, could not be inspected or, for folders, could not be listed.
    std::uint64_t rootsFailed = 0;
    // Admitted files that were not read in full: refused (binary, a device, no permission,
    // changed while read, ...) or read with lines that could not be decoded. Each has a notice.
    std::uint64_t filesNotRead = 0;

    // Observations by value group, in report order; every group of the report appears. The
    // pointers refer into `observations` and stay valid while it is not changed.
    std::map<Uuid, std::vector<const Observation*>> valueGroups() const;
};

} // namespace korvanta
