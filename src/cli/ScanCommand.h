#pragma once

#include "cli/Options.h"
#include "inventory/Severity.h"
#include "scanner/ScanOptions.h"
#include "services/SettingsService.h"

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvanta::cli {

// What `scan` prints: the table, its own JSON report, or SARIF for code-scanning tools.
enum class ScanFormat { table, json, sarif };

struct ScanArguments {
    ScanFormat format = ScanFormat::table;
    bool help = false;
    ScanOptions options;
    // Absolute, lexically normalised, in the order given.
    std::vector<std::string> roots;
    // Known findings to mark as unchanged (--baseline), and where to record this scan's
    // findings (--write-baseline); both absolute.
    std::optional<std::string> baseline;
    std::optional<std::string> writeBaseline;
    // The least severity of a finding that sets exit status 1 (--fail-on).
    Severity failOn = Severity::medium;
};

// Parses `scan`'s arguments against the current folder; `defaults` are the patterns of a
// list that no option replaces. On a usage error, writes a short message to `err` and returns
// nothing.
std::optional<ScanArguments> parseScanArguments(std::span<const std::string> args,
                                                const std::string& currentFolder,
                                                const FilePatterns& defaults, std::ostream& err);

// The options of `scan`, declared once for its parser, its usage text and the tests.
std::span<const OptionSpec> scanOptions();

int runScan(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace korvanta::cli
