/*
 * Turns the arguments of `scan` into one recorded run and an exit status. Parsing folds the
 * options one by one into a ParseState, then fills the gaps with the stored patterns, the table
 * format and the current folder. The run then keeps a fixed order: paths, baseline, activity log,
 * scan, report, new baseline. Once the arguments are parsed, a step that fails before the report
 * leaves through one helper, which also gives SARIF readers a valid log. After the report, a stop
 * by signal or a file not read in full outranks the findings.
 */
#include "cli/ScanCommand.h"

#include "cli/ActivityCommand.h"
#include "cli/Cli.h"
#include "cli/CommandBasics.h"
#include "cli/FailureText.h"
#include "cli/InterruptWatcher.h"
#include "cli/Paths.h"
#include "cli/SarifOutput.h"
#include "cli/ScanReporting.h"
#include "records/Counted.h"
#include "records/Utf8.h"
#include "services/ActivityService.h"
#include "services/ScanService.h"
#include "settings/QtSettingsStore.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace korvanta::cli {
namespace {

// ParseState::apply matches these names as text, and the usage prints their help from here, so an
// option that is added or renamed must be changed in both places. An empty second field means the
// option takes no value. The flag is true for --include and --exclude, whose values add up to a
// list.
constexpr std::array kScanOptions = {
    OptionSpec{"format", "FORMAT", false,
               "table (the default), json (one JSON object) or sarif (SARIF\n"
               "2.1.0 for code-scanning tools)"},
    OptionSpec{"json", "", false, "the same as --format json"},
    OptionSpec{"exclude-generated", "", false,
               "do not enter .git, node_modules, .build, .next, .venv, venv,\n"
               "vendor, dist, build or Pods folders"},
    OptionSpec{"include", "PATTERN", true,
               "read files whose name matches PATTERN (repeatable; replaces the\n"
               "list stored in the settings, by default .env .env.* .env-* *.env\n"
               ".envrc .zshrc .zshenv .zprofile .bashrc .bash_profile .profile)"},
    OptionSpec{"exclude", "PATTERN", true,
               "skip files whose name matches PATTERN (repeatable; replaces the\n"
               "list stored in the settings, by default the template names\n"
               ".env.example .env.sample .env.dist .env.template .env.defaults\n"
               "*.example *.sample *.dist *.template .example.env env.example,\n"
               "which are still read for values in a credential's format)"},
    OptionSpec{"baseline", "FILE", false,
               "mark the findings recorded in FILE as known; only new findings\n"
               "set exit status 1, and recorded findings gone from a file that\n"
               "was scanned are listed as fixed"},
    OptionSpec{"write-baseline", "FILE", false, "record this scan's findings in FILE (no values)"},
    OptionSpec{"threads", "N", false,
               "walk and read with N threads, 1 to 8 (default: the number of\n"
               "processors, at most 8); the report is the same for every N"},
    OptionSpec{"fail-on", "SEVERITY", false,
               "the least severity that sets exit status 1: low, medium (the\n"
               "default) or high"},
};

// Only the option list is generated. The synopsis before it and the exit statuses after it are
// plain text, to be kept in step with kScanOptions and with the returns of runScan.
std::string scanUsage() {
    return "Usage: korvanta scan [--format table|json|sarif] [--json] [--exclude-generated]\n"
           "                     [--include PATTERN]... [--exclude PATTERN]...\n"
           "                     [--baseline FILE] [--write-baseline FILE] [--threads N]\n"
           "                     [--fail-on low|medium|high] [--] [PATH]...\n"
           "\n"
           "Lists every literal variable assignment in the admitted files of each PATH "
           "(default: the\n"
           "current folder), with its risks. Values are never shown.\n"
           "\n" +
           optionList(kScanOptions) +
           "\n"
           "Findings are high (a credential that is tracked, readable by others, public by "
           "prefix or\n"
           "in a template), medium (a credential in a private file) or low (a setting in a "
           "shared or\n"
           "tracked file); the table lists the highest first.\n"
           "\n"
           "Exit status: 0 nothing to review (or every finding known to the baseline, or a "
           "baseline\n"
           "written), 1 findings of the --fail-on severity or higher, 2 usage error (also an "
           "unreadable or malformed baseline),\n"
           "3 failure, 128 + N stopped by signal N: 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP (the "
           "partial\n"
           "inventory is printed).\n";
}

// Returns the empty result itself, so that a parsing step can report and leave in one statement.
// The full usage follows the message.
std::optional<ScanArguments> usageError(std::ostream& err, const std::string& message) {
    err << "korvanta scan: " << message << "\n" << scanUsage();
    return std::nullopt;
}

// A whole number from 1 to ScanOptions::kMaxThreads, digits only.
std::optional<unsigned> parseThreads(std::string_view text) {
    // These tests must come before std::stoul, which throws on empty text and accepts a sign or
    // leading blanks. Two digits at most also rule out an overflow: "08" gives 8, "008" is refused
    // for its length and "+4" for its sign.
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const unsigned value = static_cast<unsigned>(std::stoul(std::string(text)));
    // "0" and "00" pass the digit test and are refused here.
    if (value < 1 || value > ScanOptions::kMaxThreads) {
        return std::nullopt;
    }
    return value;
}

// The match is exact, so "JSON" is an unknown format.
std::optional<ScanFormat> formatNamed(std::string_view name) {
    if (name == "table") {
        return ScanFormat::table;
    }
    if (name == "json") {
        return ScanFormat::json;
    }
    if (name == "sarif") {
        return ScanFormat::sarif;
    }
    return std::nullopt;
}

// What the options said so far; a list no option names keeps its stored patterns.
struct ParseState {
    ScanArguments parsed;
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
    // Empty until an option names a format, which keeps "not given" apart from an explicit table.
    std::optional<ScanFormat> format;

    // Repeating a format is harmless; asking for two different ones is a mistake.
    std::optional<std::string> choose(ScanFormat chosen) {
        // `--json --format json` passes, while `--json --format table` is refused although table
        // is the default, because the first option has already set `format`.
        if (format && *format != chosen) {
            return "choose one output format.";
        }
        format = chosen;
        return std::nullopt;
    }

    // Takes one option; returns what is wrong with it, if anything.
    std::optional<std::string> apply(const ParsedOptions::Given& given,
                                     const std::string& currentFolder) {
        const std::string_view name = given.option->name;
        const std::string& value = given.value;
        if (name == "json") {
            return choose(ScanFormat::json);
        }
        if (name == "exclude-generated") {
            // Assigned, not appended, so repeating the option changes nothing.
            parsed.options.excludedDirectoryNames = ScanOptions::generatedDirectoryNames();
            return std::nullopt;
        }
        // Only collected here. parseScanArguments decides at the end whether a list replaces the
        // stored one, so the order of the options does not matter.
        if (name == "include" || name == "exclude") {
            (name == "include" ? includes : excludes).push_back(value);
            return std::nullopt;
        }
        if (name == "threads") {
            const std::optional<unsigned> threads = parseThreads(value);
            if (!threads) {
                return std::string("--threads takes a number from 1 to 8.");
            }
            parsed.options.threads = *threads;
            return std::nullopt;
        }
        if (name == "fail-on") {
            const std::optional<Severity> severity = severities::fromName(value);
            if (!severity) {
                // The text comes from the command line and goes back to a terminal, so it is
                // converted before it is quoted.
                return "unknown severity '" + utf8::toTerminalText(value) +
                       "' (use low, medium or high).";
            }
            parsed.failOn = *severity;
            return std::nullopt;
        }
        if (name == "format") {
            const auto named = formatNamed(value);
            return named ? choose(*named)
                         : "unknown format '" + utf8::toTerminalText(value) +
                               "' (use table, json or sarif).";
        }
        // What remains is --baseline or --write-baseline. A new option needs its own branch above
        // this line, or its value would be stored as the file of --write-baseline. An empty name
        // is refused before absolutePath can turn it into some other path.
        if (value.empty()) {
            return "option --" + std::string(name) + " needs a file name.";
        }
        (name == "baseline" ? parsed.baseline : parsed.writeBaseline) =
            absolutePath(value, currentFolder);
        return std::nullopt;
    }
};

// Shows entries, files and assignments on one line of a terminal, at most ten times a second,
// and erases it when the scan ends.
class ProgressLine {
public:
    // Asks about the process's standard error, whatever stream is passed in. When that is
    // redirected to a file or a pipe, nothing is drawn and no escape sequence ends up in it.
    explicit ProgressLine(std::ostream& err) : err_(err), enabled_(::isatty(STDERR_FILENO) == 1) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { erase(); }

    void erase() {
        // A second call does nothing, so runScan can erase before it prints and the destructor
        // still covers the other ways out.
        if (shown_) {
            // Back to the first column, then clear to the end of the line.
            err_ << "\r\033[K" << std::flush;
            shown_ = false;
        }
    }
    void show(const ScanProgress& progress) {
        const auto now = std::chrono::steady_clock::now();
        // The first call draws at once, since `last_` is compared only while a line is shown.
        // After that, an update less than 100 ms after the last drawn one is dropped, not delayed:
        // with calls at 0, 60 and 120 ms, those at 0 and 120 are drawn.
        if (!enabled_ || (shown_ && now - last_ < std::chrono::milliseconds(100))) {
            return;
        }
        last_ = now;
        shown_ = true;
        // Clearing first keeps the tail of a longer earlier line from staying visible. The flush
        // is needed because no newline ends the line.
        err_ << "\r\033[K" << counted(progress.entries, "entry", "entries") << " \u00b7 "
             << counted(progress.files, "file", "files") << " \u00b7 "
             << counted(progress.assignments, "assignment", "assignments") << std::flush;
    }

private:
    std::ostream& err_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

// One line for a failure the service reports: what failed, then its text and reason.
int failureLine(std::ostream& err, std::string_view whatFailed, const Failure& failure) {
    writeFailure(err, whatFailed, failure);
    return exitFailure;
}

// The log refused the scan's start (nothing was scanned), one of its files or its end.
int recordingFailure(std::ostream& err, const Failure& failure) {
    return failureLine(err, "could not record the scan in the activity log", failure);
}

// The start was refused, or the scanner itself failed (out of memory, no random source).
int scanFailure(std::ostream& err, const Failure& failure) {
    // A refused start arrives as an error of the scan, a later refusal as `recordingFailure`
    // beside a report. Both get the same wording through this branch.
    if (failure.kind == Failure::Kind::activityLog) {
        return recordingFailure(err, failure);
    }
    return failureLine(err, "'scan' could not finish", failure);
}

} // namespace

// The span refers to a constant with static storage, so callers may keep it.
std::span<const OptionSpec> scanOptions() {
    return kScanOptions;
}

std::optional<ScanArguments> parseScanArguments(std::span<const std::string> args,
                                                const std::string& currentFolder,
                                                const FilePatterns& defaults, std::ostream& err) {
    ParsedOptions given = parseOptions(args, kScanOptions, OptionPlacement::anywhere);
    if (given.problem) {
        return usageError(err, *given.problem);
    }
    ParseState state;
    // Help does not end the parsing: a wrong option beside it is still a usage error.
    state.parsed.help = given.help;
    for (const auto& option : given.given) {
        if (auto problem = state.apply(option, currentFolder)) {
            return usageError(err, *problem);
        }
    }
    std::vector<std::string> paths = std::move(given.operands);
    ScanArguments parsed = std::move(state.parsed);
    parsed.format = state.format.value_or(ScanFormat::table);
    // The two lists are replaced independently. With one `--include "*.txt"`, the includes are
    // just that pattern and the excludes stay the stored ones.
    parsed.options.includedFilePatterns =
        state.includes.empty() ? defaults.includes : std::move(state.includes);
    parsed.options.excludedFilePatterns =
        state.excludes.empty() ? defaults.excludes : std::move(state.excludes);
    // No operand means the current folder, but an operand that is an empty string is refused
    // below, so that it is not mistaken for that default.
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
    const auto parsed =
        parseScanArguments(args, currentFolder(), userSettings().filePatterns(), err);
    if (!parsed) {
        return exitUsage;
    }
    if (parsed->help) {
        out << scanUsage();
        return exitSuccess;
    }
    // A scan that cannot run says why on standard error and, for SARIF, in a log of its own.
    std::ostringstream why;
    // `why` gathers the message first because it may be needed twice: on standard error and as the
    // reason inside the SARIF log. For the other formats `out` stays empty.
    const auto cannotRun = [&](int status) {
        err << why.str();
        if (parsed->format == ScanFormat::sarif) {
            writeUnrunSarif(out, why.str());
        }
        return status;
    };
    // A path that is still relative here could not be resolved, as there was no current folder to
    // start from. The "/" lets an option that was not given pass the test.
    if (!std::all_of(parsed->roots.begin(), parsed->roots.end(), isAbsolute) ||
        !isAbsolute(parsed->baseline.value_or("/")) ||
        !isAbsolute(parsed->writeBaseline.value_or("/"))) {
        why << "korvanta scan: " << kNoCurrentFolder << ".\n";
        return cannotRun(exitFailure);
    }
    std::optional<Baseline> baseline;
    // Read before the log is opened and anything is scanned, so a bad baseline costs no scan. It
    // counts as a usage error, not as a failure.
    if (!readBaseline(*parsed, baseline, why)) {
        return cannotRun(exitUsage);
    }
    // Every scan is recorded: without a working activity log nothing is scanned.
    std::shared_ptr<AuditLog> log = openActivityLog(why);
    if (!log) {
        return cannotRun(exitFailure);
    }
    ActivityService activity(&systemNow);
    activity.attach(std::move(log));
    ScanControl control;
    // The watcher's callback refers to `control`, which must therefore be declared first so that
    // it is destroyed last.
    InterruptWatcher watcher([&control] { control.cancel(); });
    ProgressLine progressLine(err);
    auto scanned = ScanService(activity).scan(
        {parsed->roots, parsed->options}, control,
        {[&progressLine](const ScanProgress& progress) { progressLine.show(progress); }, {}});
    // Must come before any report or message, which would otherwise start on the progress line
    // when both streams share a terminal.
    progressLine.erase();
    if (!scanned) {
        // The argument is evaluated before the helper's body runs, so `why` already holds the
        // failure when the helper prints it.
        return cannotRun(scanFailure(why, scanned.error()));
    }
    const ScanReport& report = scanned->report;
    const bool needsReview = printReport(out, *parsed, report, baseline);
    out.flush();
    // The report is already out and flushed, so the reader keeps it, but the run counts as failed
    // and no baseline is written from it.
    if (scanned->recordingFailure) {
        return recordingFailure(err, *scanned->recordingFailure);
    }
    // Whether the report reached its reader is checked once for every command (cli::run).
    // A signal that came after the last file was read stopped nothing: the scan completed.
    const int signal = watcher.signalNumber();
    // Both are needed: a signal alone may have come too late to stop anything. Ctrl-C is signal 2,
    // which gives 128 + 2 = 130.
    const bool stopped = signal != 0 && report.cancelled;
    if (!writeBaseline(*parsed, report, err)) {
        // A stopped scan keeps its signal status even when the baseline could not be written.
        return stopped ? exitSignalBase + signal : exitFailure;
    }
    if (stopped) {
        return exitSignalBase + signal;
    }
    // A path that was mistyped or cannot be reached, or an admitted file that was not read in
    // full, is never "nothing to review": what it holds is unknown.
    if (report.rootsFailed > 0 || report.filesNotRead > 0) {
        return exitFailure;
    }
    // A baseline just written accepts every finding of this scan.
    if (parsed->writeBaseline) {
        return exitSuccess;
    }
    return needsReview ? exitNeedsReview : exitSuccess;
}

} // namespace korvanta::cli
