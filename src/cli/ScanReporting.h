#pragma once

#include "cli/Baseline.h"
#include "cli/ScanCommand.h"
#include "scanner/ScanReport.h"

#include <iosfwd>
#include <optional>

namespace korvanta::cli {

// Reads the --baseline file, if one was named. A baseline that cannot be read or is malformed
// is reported on `err` and yields false: the scan must not run as if nothing were known.
bool readBaseline(const ScanArguments& arguments, std::optional<Baseline>& baseline,
                  std::ostream& err);

// Prints the report in the chosen format, compared with the baseline when there is one, and
// tells whether it holds a finding to review of at least the --fail-on severity: with a
// baseline a new one, without any.
bool printReport(std::ostream& out, const ScanArguments& arguments, const ScanReport& report,
                 const std::optional<Baseline>& baseline);

// Records the report's findings in the --write-baseline file. Returns false, after saying why
// on `err`, when the scan was stopped (a partial baseline would drop findings) or the file
// could not be written.
bool writeBaseline(const ScanArguments& arguments, const ScanReport& report, std::ostream& err);

} // namespace korvanta::cli
