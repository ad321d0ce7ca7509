#pragma once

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

// Parses `scan`'s arguments against the current folder. On a usage error, writes a short
// message to `err` and returns nothing.
std::optional<ScanArguments> parseScanArguments(std::span<const std::string> args,
                                                const std::string& currentFolder,
                                                std::ostream& err);

int runScan(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace korvanta::cli
