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

// An absolute path as a file URI for a folder ("file:///work/app/"), every byte outside the
// unreserved characters and "/" percent-encoded.
std::string folderUri(std::string_view path);
// A relative path as a URI reference, encoded the same way.
std::string relativeUri(std::string_view path);

// Writes the report as a SARIF 2.1.0 log, streamed: one rule per risk, one result per risk of
// each observation, located by its file relative to the finding base (one uriBaseId per base)
// and its line, identified by the value-free fingerprint; the notices become tool execution
// notifications. With a comparison, each result carries its baselineState and every fixed
// entry becomes an "absent" result. Never a value.
void writeSarif(std::ostream& out, const ScanReport& report,
                const BaselineComparison* comparison = nullptr);

} // namespace korvanta::cli
