#pragma once

#include "cli/StoredDefaults.h"
#include "scanner/ScanOptions.h"

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvanta::cli {

struct ScanArguments {
    bool json = false;
    bool help = false;
    ScanOptions options;
    // Absolute, lexically normalised, in the order given.
    std::vector<std::string> roots;
};

// Parses `scan`'s arguments against the current folder; `defaults` are the patterns of a
// list that no option replaces. On a usage error, writes a short message to `err` and returns
// nothing.
std::optional<ScanArguments> parseScanArguments(std::span<const std::string> args,
                                                const std::string& currentFolder,
                                                const FilePatterns& defaults, std::ostream& err);

int runScan(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace korvanta::cli
