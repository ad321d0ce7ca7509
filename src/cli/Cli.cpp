#include "cli/Cli.h"

#include "cli/ActivityCommand.h"
#include "cli/FailureText.h"
#include "cli/Options.h"
#include "cli/RunCommand.h"
#include "cli/ScanCommand.h"
#include "cli/VaultCommand.h"
#include "records/Utf8.h"

#include <array>
#include <csignal>
#include <exception>
#include <ostream>

#ifndef KORVANTA_VERSION
#define KORVANTA_VERSION "0.0.0"
#endif

namespace korvanta::cli {
namespace {

constexpr std::array kTopOptions = {
    OptionSpec{"demo", "", false, "open the window on sample data"},
    OptionSpec{"version", "", false, "print the version"},
    OptionSpec{"help", "", false, "print this help"},
};

std::string usage() {
    return "Usage: korvanta [--demo]\n"
           "       korvanta <command> [options]\n"
           "       korvanta --version | --help\n"
           "\n"
           "Without a command, korvanta opens its window on your own folders, keyring and "
           "activity\n"
           "log; with --demo, on sample data kept in memory (nothing is scanned, stored or "
           "launched).\n"
           "\n"
           "Commands:\n"
           "  scan     List the variable assignments in .env and shell start-up files, with "
           "their\n"
           "           risks. Values are never shown.\n"
           "  activity Show or export the activity Korvanta recorded.\n"
           "  vault    List, store or delete the variables kept in the keyring.\n"
           "  run      Run a program with one project's stored variables as its environment, "
           "after\n"
           "           you authenticate.\n"
           "\n" +
           optionList(kTopOptions) +
           "\n"
           "Run 'korvanta <command> --help' for the options of a command, 'man korvanta' for "
           "all.\n";
}

int usageError(std::ostream& err, const std::string& problem) {
    err << "korvanta: " << problem << "\n\n" << usage();
    return exitUsage;
}

int dispatch(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const ParsedOptions top = parseOptions(args, kTopOptions, OptionPlacement::beforeOperands);
    if (top.problem) {
        return usageError(err, *top.problem);
    }
    if (top.help || (!top.operands.empty() && top.operands.front() == "help")) {
        out << usage();
        return exitSuccess;
    }
    if (top.has("version")) {
        out << "korvanta " << KORVANTA_VERSION << "\n";
        return exitSuccess;
    }
    if (top.operands.empty()) {
        // Only the window was asked for, which the program opens before the command line runs.
        err << usage();
        return exitUsage;
    }
    if (top.has("demo")) {
        return usageError(err, "--demo opens the window; it takes no command.");
    }
    const std::string& command = top.operands.front();
    const auto rest = std::span<const std::string>(top.operands).subspan(1);
    for (const CommandDeclaration& declared : commands()) {
        if (declared.name == command) {
            return declared.run(rest, out, err);
        }
    }
    return usageError(err, "unknown command '" + utf8::toTerminalText(command) + "'.");
}

// Writing to a closed pipe fails with EPIPE instead of killing the process, so a command
// whose reader went away (`korvanta scan | head -n 1`) still records what it did and ends
// with the failure status. This holds until the process ends: the standard streams try again
// to write what they hold when it exits. Children start with default signal actions.
void ignoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// A command whose output did not reach its reader (a full disk, a closed pipe) did not do its
// job, whatever it found.
int checkedOutput(int status, std::ostream& out, std::ostream& err) {
    out.flush();
    if (!out) {
        err << "korvanta: could not write to standard output.\n";
        status = exitFailure;
    }
    err.flush();
    return err ? status : exitFailure;
}

} // namespace

std::span<const CommandDeclaration> commands() {
    static const std::array<CommandDeclaration, 4> kCommands = {{
        {"scan", scanOptions(), &runScan},
        {"activity", activityOptions(), &runActivity},
        {"vault", vaultOptions(), &runVault},
        {"run", runOptions(), &runRun},
    }};
    return kCommands;
}

std::span<const OptionSpec> topLevelOptions() {
    return kTopOptions;
}

std::optional<std::vector<std::string>> windowArguments(std::span<const std::string> args) {
    const ParsedOptions top = parseOptions(args, kTopOptions, OptionPlacement::beforeOperands);
    if (top.problem || top.help || top.has("version") || !top.operands.empty()) {
        return std::nullopt;
    }
    if (top.has("demo")) {
        return std::vector<std::string>{"--demo"};
    }
    return std::vector<std::string>{};
}

// A failure no command expected (out of memory, no random source) still ends with a message
// and the failure status rather than an abort.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    ignoreBrokenPipes();
    int status = exitFailure;
    try {
        status = dispatch(args, out, err);
    } catch (const std::exception& failure) {
        const std::string command = args.empty() ? "korvanta" : args.front();
        writeFailure(err, "'" + utf8::toTerminalText(command) + "' could not finish", failure);
    }
    return checkedOutput(status, out, err);
}

} // namespace korvanta::cli
