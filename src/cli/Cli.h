#pragma once

#include "cli/Options.h"

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// One command of `korvanta`: its word, its declared options and what runs it with the
// arguments that follow the word.
struct CommandDeclaration {
    std::string_view name;
    std::span<const OptionSpec> options;
    int (*run)(std::span<const std::string> args, std::ostream& out, std::ostream& err);
};

std::span<const CommandDeclaration> commands();
// The options `korvanta` takes before a command: --demo, --version, --help.
std::span<const OptionSpec> topLevelOptions();

// The arguments to open the window with, when `korvanta ARGS...` asks for the window (no
// command, nothing but --demo); nothing when the command line is to run them, a mistake
// included, so that a mistyped option is a usage error and never opens the window.
std::optional<std::vector<std::string>> windowArguments(std::span<const std::string> args);

// Runs the command line `korvanta ARGS...` (args excludes the program name).
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace korvanta::cli
