#pragma once

#include "cli/Baseline.h"
#include "scanner/ScanReport.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::cli {

// A scan compared with a baseline: which findings it knows, and which of its entries this
// scan found fixed.
struct BaselineComparison {
    const Baseline& known;
    const std::vector<FixedFinding>& fixed;
};

// A relative path as a URI reference, every byte outside the unreserved characters and "/"
// percent-encoded.
std::string relativeUri(std::string_view path);

// Writes the report as a SARIF 2.1.0 log, streamed: one rule per risk, one result per risk of
// each observation, located by its file relative to the finding base (one uriBaseId per base)
// and its line, identified by the value-free fingerprint; the notices become tool execution
// notifications. With a comparison, each result carries its baselineState and every fixed
// entry becomes an "absent" note at its file. A tracked file's "shared file access" is left
// out (see reportedRisk). No base's local path and never a value.
void writeSarif(std::ostream& out, const ScanReport& report,
                const BaselineComparison* comparison = nullptr);

// A log for a scan that could not run (a baseline that cannot be read, no working activity
// log): the rules, no results, executionSuccessful false and `reason` as an error notification,
// so that an upload step after the scan still finds a valid log.
void writeUnrunSarif(std::ostream& out, std::string_view reason);

} // namespace korvanta::cli
