#pragma once

#include "inventory/Observation.h"
#include "records/Secret.h"
#include "scanner/GitIndexes.h"
#include "scanner/ScanControl.h"
#include "scanner/ScanOptions.h"
#include "scanner/ScanReport.h"

#include <functional>
#include <string>
#include <vector>

namespace korvanta {

class SourceScanner {
public:
    SourceScanner() = delete;

    using ProgressCallback = std::function<void(const ScanProgress&)>;
    // May throw: a failure stops the scan with a notice.
    using AccessCallback = std::function<void(const SourceAccess&)>;

    // Walks folders, reads admitted files and returns the inventory. Never throws; every
    // problem becomes a notice. `roots` are absolute paths, processed in order.
    static ScanReport scan(const std::vector<std::string>& roots, const ScanOptions& options,
                           ScanControl& control, const ProgressCallback& progress,
                           const AccessCallback& access, const GitTool& git = {});

    // Reads the observation's file again, proves it is what the scan saw and returns the
    // assignment's value. Throws GuardError (unsafeFile, changedSource).
    static Secret importValue(const Observation& observation);
};

} // namespace korvanta
