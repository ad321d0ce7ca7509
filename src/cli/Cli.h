#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace korvanta::cli {

// One exit scheme for every command.
enum ExitStatus : int {
    exitSuccess = 0,
    exitNeedsReview = 1,
    exitUsage = 2,
    exitFailure = 3,
    // Stopped by signal N (Ctrl-C, SIGTERM, SIGHUP): this plus N, as a shell reports it.
    exitSignalBase = 128,
};

// Runs the command line `korvanta ARGS...` (args excludes the program name).
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace korvanta::cli
