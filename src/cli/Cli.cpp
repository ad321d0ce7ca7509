#include "cli/Cli.h"

#include "cli/ActivityCommand.h"
#include "cli/FailureText.h"
#include "cli/RunCommand.h"
#include "cli/ScanCommand.h"
#include "cli/VaultCommand.h"
#include "records/Utf8.h"

#include <csignal>
#include <exception>
#include <ostream>

#ifndef KORVANTA_VERSION
#define KORVANTA_VERSION "0.0.0"
#endif

namespace korvanta::cli {
namespace {

constexpr const char* kUsage =
    "Usage: korvanta [--demo]\n"
    "       korvanta <command> [options]\n"
    "       korvanta --version | --help\n"
    "\n"
    "Without a command, korvanta opens its window on your own folders, keyring and activity\n"
    "log; with --demo, on sample data kept in memory (nothing is scanned, stored or launched).\n"
    "\n"
    "Commands:\n"
    "  scan     List the variable assignments in .env and shell start-up files, with their\n"
    "           risks. Values are never shown.\n"
    "  activity Show or export the activity Korvanta recorded.\n"
    "  vault    List, store or delete the variables kept in the keyring.\n"
    "  run      Run a program with one project's stored variables as its environment, after\n"
    "           you authenticate.\n"
    "\n"
    "  --demo     open the window on sample data\n"
    "  --version  print the version\n"
    "  --help     print this help\n"
    "\n"
    "Run 'korvanta <command> --help' for the options of a command, 'man korvanta' for all.\n";

int dispatch(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << kUsage;
        return exitUsage;
    }
    const std::string& command = args.front();
    if (command == "--help" || command == "-h" || command == "help") {
        out << kUsage;
        return exitSuccess;
    }
    if (command == "--version") {
        out << "korvanta " << KORVANTA_VERSION << "\n";
        return exitSuccess;
    }
    if (command == "scan") {
        return runScan(args.subspan(1), out, err);
    }
    if (command == "activity") {
        return runActivity(args.subspan(1), out, err);
    }
    if (command == "vault") {
        return runVault(args.subspan(1), out, err);
    }
    if (command == "run") {
        return runRun(args.subspan(1), out, err);
    }
    err << "korvanta: unknown command '" << utf8::toTerminalText(command) << "'.\n\n" << kUsage;
    return exitUsage;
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
