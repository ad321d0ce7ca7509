#include "cli/Cli.h"

#include "cli/ActivityCommand.h"
#include "cli/RunCommand.h"
#include "cli/ScanCommand.h"
#include "cli/VaultCommand.h"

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
    err << "korvanta: unknown command '" << command << "'.\n\n" << kUsage;
    return exitUsage;
}

} // namespace

// A failure no command expected (out of memory, no random source) still ends with a message
// and the failure status rather than an abort.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    try {
        return dispatch(args, out, err);
    } catch (const std::exception& failure) {
        err << "korvanta: " << failure.what() << "\n";
        return exitFailure;
    }
}

} // namespace korvanta::cli
