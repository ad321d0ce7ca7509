#pragma once

#include "scanner/ScanReport.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace korvanta::cli {

// The observation's file relative to the first root that contains it, then ":" and the line,
// as terminal text.
std::string location(const Observation& observation, const std::vector<std::string>& roots);

// Whether a baseline already knows an observation's risk.
using KnownFinding = std::function<bool(const Observation&, Risk)>;

// One row per observation, highest severity first, then by file and line (name, location,
// "Hidden" or "Shared in N places", severity, risks, each followed by " (known)" when `known`
// says so, then the credential format the value has), then the notices, then the summary line.
// Never a value; names, paths and notices as terminal text.
void writeText(std::ostream& out, const ScanReport& report, const std::vector<std::string>& roots,
               const KnownFinding& known = {});

// The report as one JSON object, written as it is serialised: paths become text with U+FFFD for
// bytes that are not UTF-8, and what a terminal would act on is escaped (JsonEscapes::terminal).
void writeJson(std::ostream& out, const ScanReport& report);

} // namespace korvanta::cli
