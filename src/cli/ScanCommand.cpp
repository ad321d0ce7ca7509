#include "cli/ScanCommand.h"

#include "cli/ActivityCommand.h"
#include "cli/Cli.h"
#include "cli/FailureText.h"
#include "cli/InterruptWatcher.h"
#include "cli/Paths.h"
#include "cli/ScanOutput.h"
#include "cli/TerminalJson.h"
#include "records/Utf8.h"
#include "scanner/SourceScanner.h"
#include "workflows/ScanEvents.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <unistd.h>

namespace korvanta::cli {
namespace {

constexpr const char* kScanUsage =
    "Usage: korvanta scan [--json] [--exclude-generated] [--include PATTERN]...\n"
    "                     [--exclude PATTERN]... [--threads N] [PATH]...\n"
    "\n"
    "Lists every literal variable assignment in the admitted files of each PATH (default: the\n"
    "current folder), with its risks. Values are never shown.\n"
    "\n"
    "  --json               print one JSON object instead of the table\n"
    "  --exclude-generated  do not enter .git, node_modules, .build, .next, .venv, venv,\n"
    "                       vendor, dist, build or Pods folders\n"
    "  --include PATTERN    read files whose name matches PATTERN (repeatable; replaces the\n"
    "                       list stored in the settings, by default .env .env.* .env-* *.env\n"
    "                       .envrc .zshrc .zshenv .zprofile .bashrc .bash_profile .profile)\n"
    "  --exclude PATTERN    skip files whose name matches PATTERN (repeatable; replaces the\n"
    "                       list stored in the settings, by default .env.example)\n"
    "  --threads N          walk and read with N threads, 1 to 8 (default: the number of\n"
    "                       processors, at most 8); the report is the same for every N\n"
    "\n"
    "Exit status: 0 nothing to review, 1 risks found, 2 usage error, 3 failure,\n"
    "128 + N stopped by signal N: 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP (the partial inventory is\n"
    "printed).\n";

std::optional<ScanArguments> usageError(std::ostream& err, const std::string& message) {
    err << "korvanta scan: " << utf8::toTerminalText(message) << "\n" << kScanUsage;
    return std::nullopt;
}

// A whole number from 1 to ScanOptions::kMaxThreads, digits only.
std::optional<unsigned> parseThreads(std::string_view text) {
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const unsigned value = static_cast<unsigned>(std::stoul(std::string(text)));
    if (value < 1 || value > ScanOptions::kMaxThreads) {
        return std::nullopt;
    }
    return value;
}

// Shows entries, files and assignments on one line of a terminal, at most ten times a second,
// and erases it when the scan ends.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream& err) : err_(err), enabled_(::isatty(STDERR_FILENO) == 1) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { erase(); }

    void erase() {
        if (shown_) {
            err_ << "\r\033[K" << std::flush;
            shown_ = false;
        }
    }
    void show(const ScanProgress& progress) {
        const auto now = std::chrono::steady_clock::now();
        if (!enabled_ || (shown_ && now - last_ < std::chrono::milliseconds(100))) {
            return;
        }
        last_ = now;
        shown_ = true;
        err_ << "\r\033[K" << progress.entries << " entries \u00b7 " << progress.files
             << " files \u00b7 " << progress.assignments << " assignments" << std::flush;
    }

private:
    std::ostream& err_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

} // namespace

std::optional<ScanArguments> parseScanArguments(std::span<const std::string> args,
                                                const std::string& currentFolder,
                                                const FilePatterns& defaults, std::ostream& err) {
    ScanArguments parsed;
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
    bool optionsEnded = false;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !arg.starts_with("-") || arg == "-") {
            paths.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            parsed.help = true;
        } else if (arg == "--json") {
            parsed.json = true;
        } else if (arg == "--exclude-generated") {
            parsed.options.excludedDirectoryNames = ScanOptions::generatedDirectoryNames();
        } else if (arg == "--include" || arg == "--exclude") {
            if (i + 1 >= args.size()) {
                return usageError(err, "option " + arg + " needs a pattern.");
            }
            (arg == "--include" ? includes : excludes).push_back(args[++i]);
        } else if (arg == "--threads" || arg.starts_with("--threads=")) {
            const bool joined = arg != "--threads";
            if (!joined && i + 1 >= args.size()) {
                return usageError(err, "option --threads needs a number.");
            }
            const std::optional<unsigned> threads =
                parseThreads(joined ? std::string_view(arg).substr(10) : args[++i]);
            if (!threads) {
                return usageError(err, "--threads takes a number from 1 to 8.");
            }
            parsed.options.threads = *threads;
        } else if (arg.starts_with("--include=")) {
            includes.push_back(arg.substr(10));
        } else if (arg.starts_with("--exclude=")) {
            excludes.push_back(arg.substr(10));
        } else {
            return usageError(err, "unknown option '" + arg + "'.");
        }
    }
    parsed.options.includedFilePatterns =
        includes.empty() ? defaults.includes : std::move(includes);
    parsed.options.excludedFilePatterns =
        excludes.empty() ? defaults.excludes : std::move(excludes);
    if (paths.empty()) {
        paths.push_back(".");
    }
    for (const auto& path : paths) {
        if (path.empty()) {
            return usageError(err, "an empty path was given.");
        }
        parsed.roots.push_back(absolutePath(path, currentFolder));
    }
    return parsed;
}

int runScan(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto parsed = parseScanArguments(args, currentFolder(), storedFilePatterns(), err);
    if (!parsed) {
        return exitUsage;
    }
    if (parsed->help) {
        out << kScanUsage;
        return exitSuccess;
    }
    // Every scan is recorded: without a working activity log nothing is scanned.
    const auto log = openActivityLog(err);
    if (!log) {
        return exitFailure;
    }
    const auto processID = static_cast<std::int32_t>(::getpid());
    const auto recordFailure = [&err](const std::exception& failure) {
        writeFailure(err, "could not record the scan in the activity log", failure);
        return exitFailure;
    };
    try {
        log->append(
            ScanEvents::started(parsed->roots.size(), processID, std::chrono::system_clock::now()));
    } catch (const std::exception& failure) {
        return recordFailure(failure);
    }

    ScanControl control;
    InterruptWatcher watcher([&control] { control.cancel(); });
    ProgressLine progressLine(err);
    std::exception_ptr loggingFailure;
    const ScanReport report = SourceScanner::scan(
        parsed->roots, parsed->options, control,
        [&progressLine](const ScanProgress& progress) { progressLine.show(progress); },
        [&](const SourceAccess& access) {
            try {
                log->append(ScanEvents::sourceAccess(access, processID));
            } catch (...) {
                loggingFailure = std::current_exception();
                throw;
            }
        });
    progressLine.erase();
    if (parsed->json) {
        out << terminalJson(toJson(report).dump(2)) << "\n";
    } else {
        writeText(out, report, parsed->roots);
    }
    out.flush();
    if (loggingFailure) {
        try {
            std::rethrow_exception(loggingFailure);
        } catch (const std::exception& failure) {
            return recordFailure(failure);
        }
    }
    try {
        log->append(ScanEvents::finished(report, processID, std::chrono::system_clock::now()));
    } catch (const std::exception& failure) {
        return recordFailure(failure);
    }
    // Whether the report reached its reader is checked once for every command (cli::run).
    // A signal that came after the last file was read stopped nothing: the scan completed.
    if (const int number = watcher.signalNumber(); number != 0 && report.cancelled) {
        return exitSignalBase + number;
    }
    // A path that was mistyped or cannot be reached is never "nothing to review".
    if (report.rootsFailed > 0) {
        return exitFailure;
    }
    const bool needsReview = std::any_of(report.observations.begin(), report.observations.end(),
                                         [](const Observation& o) { return !o.risks.empty(); });
    return needsReview ? exitNeedsReview : exitSuccess;
}

} // namespace korvanta::cli
