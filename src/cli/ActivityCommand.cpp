/*
 * Runs `korvanta activity`, which prints the log as a table or as JSON, writes it to a private
 * export file, or repairs it. Apart from a repair, the log is scanned twice: the first scan fills
 * a LogSurvey, the second writes events out one by one. The survey's newest time goes into the
 * retention window, whose cutoff then filters the second scan and sets the table's column width,
 * so the survey has to be complete before any output starts. One ReadingProgress serves both
 * scans. Failures end as text on the error stream and an exit code.
 */
#include "cli/ActivityCommand.h"

#include "audit/ActivityExport.h"
#include "audit/AuditError.h"
#include "audit/PrivateExport.h"
#include "audit/Retention.h"
#include "cli/Cli.h"
#include "cli/FailureText.h"
#include "cli/Paths.h"
#include "cli/TerminalJson.h"
#include "records/Counted.h"
#include "records/Utf8.h"
#include "settings/QtSettingsStore.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <unistd.h>

namespace korvanta::cli {
namespace {

constexpr std::array kActivityOptions = {
    OptionSpec{"json", "", false, "print the activity in the export format"},
    OptionSpec{"export", "FILE", false,
               "write the export file (mode 0600), replacing FILE atomically"},
    OptionSpec{"repair", "", false,
               "move the log's unreadable lines (a write cut short by a crash, a line\n"
               "of a newer version) unchanged into a private audit.rejected-TIME.jsonl\n"
               "beside the log, rewrite the log without them and record that"},
};

std::string activityUsage() {
    return "Usage: korvanta activity [--json]\n"
           "       korvanta activity --export FILE\n"
           "       korvanta activity --repair\n"
           "\n"
           "Shows the activity Korvanta recorded within the retention period of the settings "
           "(7 days\n"
           "unless changed there): time, action, subject, process id. Or writes it to FILE as "
           "a\n"
           "private JSON file. Nothing is recorded by this command, except by --repair.\n"
           "\n" +
           optionList(kActivityOptions);
}

// Prints `message` as it stands, so text taken from the arguments has to go through
// utf8::toTerminalText first, as the unexpected operand does.
int usageError(std::ostream& err, const std::string& message) {
    err << "korvanta activity: " << message << "\n" << activityUsage();
    return exitUsage;
}

// What the first reading of the log learns: the newest event's time and, per action, the
// latest time it was recorded, which sets the width of the action column.
struct LogSurvey {
    // Stays empty when the log holds no events.
    std::optional<Timestamp> newest;
    std::array<std::optional<Timestamp>, auditActions::all.size()> latest{};

    // Takes the maximum instead of the last event seen, so the result does not depend on the
    // events being in time order.
    void add(const AuditEvent& event) {
        newest = newest ? std::max(*newest, event.timestamp) : event.timestamp;
        // The enumerator's value is the index and nothing checks it here: each action's value has
        // to stay below auditActions::all.size().
        auto& last = latest[static_cast<std::size_t>(event.action)];
        last = last ? std::max(*last, event.timestamp) : event.timestamp;
    }
    // One time per action is enough: if an action's latest event is before the cutoff, all its
    // events are, and its name must not widen the column. With names of 6 and 14 characters and
    // only the shorter one recorded since the cutoff, the width is 6. Without a cutoff every
    // recorded action counts; with no events the width is 0.
    std::size_t actionWidth(std::optional<Timestamp> cutoff) const {
        std::size_t width = 0;
        for (const AuditAction action : auditActions::all) {
            const auto& last = latest[static_cast<std::size_t>(action)];
            if (last && (!cutoff || *last >= *cutoff)) {
                width = std::max(width, auditActions::text(action).size());
            }
        }
        return width;
    }
};

// Shows how far a long reading has come, on a terminal only, and erases it at the end.
class ReadingProgress {
public:
    explicit ReadingProgress(std::ostream& err)
        : err_(err), enabled_(::isatty(STDERR_FILENO) == 1) {}
    // The functions from reporter() hold `this`, and a copy would erase the line a second time
    // from its own destructor.
    ReadingProgress(const ReadingProgress&) = delete;
    ReadingProgress& operator=(const ReadingProgress&) = delete;
    ~ReadingProgress() { erase(); }

    // Does nothing unless a progress line is showing, so it can be called before other output and
    // again by the destructor.
    void erase() {
        if (shown_) {
            err_ << "\r\033[K" << std::flush;
            shown_ = false;
        }
    }
    // `pass` is 0 while checking the log and 1 while writing it out.
    std::function<void(std::uint64_t, std::uint64_t)> reporter(int pass) {
        // Off a terminal the returned function is empty; calling it would throw
        // std::bad_function_call, so its receiver has to test it first.
        if (!enabled_) {
            return {};
        }
        // Captures this object by pointer, so the object must outlive the scan that reports to it.
        return [this, pass](std::uint64_t done, std::uint64_t total) {
            // An empty total counts as finished, which also avoids dividing by zero, and the cap
            // holds if `done` passes `total`. For example, 512 of 2048 gives 25.
            const auto percent =
                total == 0 ? 100 : std::min<std::uint64_t>(100, done * 100 / total);
            shown_ = true;
            err_ << "\r\033[K" << (pass == 0 ? "Checking" : "Reading")
                 << " the activity log: " << percent << "%" << std::flush;
        };
    }

private:
    std::ostream& err_;
    bool enabled_;
    bool shown_ = false;
};

std::string clockNote(Timestamp newest) {
    return "Note: the clock is more than a day behind the newest activity (" + iso8601(newest) +
           "), so nothing is treated as expired and nothing is removed until it is right.";
}

// Pads the action to the column width plus two spaces: a 6-character action in a column of 10 gets
// 10 - 6 + 2 = 6. The inner minimum keeps the unsigned subtraction from wrapping when an action is
// longer than the surveyed width; such a row still gets its two spaces.
void writeRow(std::ostream& out, const AuditEvent& event, std::size_t actionWidth) {
    const auto action = auditActions::text(event.action);
    out << iso8601(event.timestamp) << "  " << action
        << std::string(actionWidth - std::min(actionWidth, action.size()) + 2, ' ')
        << utf8::toTerminalText(event.subject) << "  " << event.processID << "\n";
}

// Takes the exception by reference to its base, so the cast can still find an AuditError. The
// repair hint appears only when that error names a line (above 0), since other failures are not
// about a line that could be moved aside.
int readFailure(std::ostream& err, const std::exception& failure) {
    writeFailure(err, "could not read the activity log", failure);
    if (const auto* audit = dynamic_cast<const AuditError*>(&failure);
        audit != nullptr && audit->line() > 0) {
        err << "korvanta: 'korvanta activity --repair' moves the unreadable lines aside.\n";
    }
    return exitFailure;
}

int repairLog(AuditLog& log, std::ostream& out, std::ostream& err) {
    try {
        const RepairOutcome repaired = log.repair(std::chrono::system_clock::now());
        if (repaired.rejected == 0) {
            out << "The activity log reads whole; nothing to repair.\n";
        } else {
            out << "Moved " << groupedNumber(repaired.rejected)
                << (repaired.rejected == 1 ? " unreadable line to " : " unreadable lines to ")
                << utf8::toTerminalText(repaired.rejectedFile.native()) << "\n";
        }
    } catch (const std::exception& failure) {
        writeFailure(err, "could not repair the activity log", failure);
        return exitFailure;
    }
    return exitSuccess;
}

} // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const OptionSpec> activityOptions() {
    return kActivityOptions;
}

// Finding the folder and opening the log fail separately because the advice differs: only the
// second failure has a folder to name. The text is already printed when null comes back, so a
// caller just has to stop.
std::unique_ptr<AuditLog> openActivityLog(std::ostream& err) {
    std::filesystem::path directory;
    try {
        directory = defaultAuditDirectory();
    } catch (const std::runtime_error& failure) {
        // The core's own sentence: neither XDG_STATE_HOME nor HOME names a folder.
        err << "korvanta: " << utf8::toTerminalText(failure.what()) << "\n";
        return nullptr;
    }
    try {
        return std::make_unique<AuditLog>(directory);
    } catch (const std::exception& failure) {
        writeFailure(
            err, "could not open the activity log in " + utf8::toTerminalText(directory.native()),
            failure);
        // A CI runner's home may be read-only or shared: the log can live elsewhere.
        err << "korvanta: set XDG_STATE_HOME to a folder of your own where the log can be kept "
               "(in CI, the runner's temporary folder).\n";
        return nullptr;
    }
}

// Malformed options and stray operands are refused before help is considered, but help comes
// before the checks on combinations: `--help --json --repair` prints the usage and succeeds.
int runActivity(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const ParsedOptions given = parseOptions(args, kActivityOptions, OptionPlacement::anywhere);
    if (given.problem) {
        return usageError(err, *given.problem);
    }
    if (!given.operands.empty()) {
        return usageError(err, "unexpected argument '" +
                                   utf8::toTerminalText(given.operands.front()) + "'.");
    }
    if (given.help) {
        out << activityUsage();
        return exitSuccess;
    }
    const bool json = given.has("json");
    const bool repair = given.has("repair");
    const std::optional<std::string> exportFile = given.value("export");
    if (exportFile && exportFile->empty()) {
        return usageError(err, "option --export needs a file.");
    }
    if (json && exportFile) {
        return usageError(err, "--json and --export cannot be combined.");
    }
    if (repair && (json || exportFile)) {
        return usageError(err, "--repair cannot be combined with --json or --export.");
    }
    // Opened only after the arguments have passed, so a usage error never touches the log.
    const auto log = openActivityLog(err);
    if (!log) {
        return exitFailure;
    }
    // Has to come before the survey, which would stop at the very lines a repair is there to move.
    if (repair) {
        return repairLog(*log, out, err);
    }
    ReadingProgress progress(err);
    // The log is checked whole before anything is shown, so a tampered log shows nothing, and
    // read a second time to show it: one line at a time is held, never the file.
    LogSurvey survey;
    try {
        log->scan([&survey](const AuditEvent& event) { survey.add(event); }, progress.reporter(0));
    } catch (const std::exception& failure) {
        progress.erase();
        return readFailure(err, failure);
    }
    const RetentionWindow window = retentionWindow(std::chrono::system_clock::now(), survey.newest,
                                                   userSettings().retentionDays());
    // Keeps an event exactly at the cutoff, the same boundary actionWidth() uses; if the two
    // differed, the column width would no longer fit the rows shown. Without a cutoff everything
    // is shown.
    const auto shown = [cutoff = window.cutoff](const AuditEvent& event) {
        return !cutoff || event.timestamp >= *cutoff;
    };
    const std::string destination = exportFile ? absolutePath(*exportFile) : std::string();
    // The path is still relative when there is no current folder to resolve it against, so the
    // export stops before writing anything.
    if (exportFile && !isAbsolute(destination)) {
        err << "korvanta activity: " << kNoCurrentFolder << ".\n";
        return exitFailure;
    }
    std::size_t count = 0;
    try {
        if (exportFile) {
            // The second scan runs inside the callback, so a failure while reading leaves through
            // PrivateExport::write and reaches the catch below as a failed export. `count` is
            // complete once the call returns.
            PrivateExport::write(destination, [&](const auto& put) {
                ActivityJsonWriter writer(put);
                log->scan(
                    [&](const AuditEvent& event) {
                        if (shown(event)) {
                            writer.add(event);
                            ++count;
                        }
                    },
                    progress.reporter(1));
                // Ends the document, so it has to follow the last add(), even when no event was
                // shown.
                writer.finish();
            });
            progress.erase();
            out << "Exported " << counted(count, "event", "events") << " to "
                << utf8::toTerminalText(destination) << "\n";
        } else if (json) {
            ActivityJsonWriter writer(
                [&out](std::string_view piece) { out << terminalJson(piece); });
            log->scan(
                [&](const AuditEvent& event) {
                    if (shown(event)) {
                        writer.add(event);
                    }
                },
                progress.reporter(1));
            writer.finish();
            out << "\n";
        } else {
            // The width comes from the survey, so rows can be printed as they are read instead of
            // being collected first to measure them.
            const std::size_t width = survey.actionWidth(window.cutoff);
            log->scan(
                [&](const AuditEvent& event) {
                    if (shown(event)) {
                        writeRow(out, event, width);
                        ++count;
                    }
                },
                progress.reporter(1));
            progress.erase();
            out << counted(count, "event", "events") << "\n";
        }
    } catch (const std::exception& failure) {
        // Without --export, part of the output may already have been printed when the second scan
        // fails; the exit code tells a script that it is incomplete.
        progress.erase();
        writeFailure(err,
                     exportFile
                         ? "could not export the activity to " + utf8::toTerminalText(destination)
                         : std::string("could not show the activity"),
                     failure);
        return exitFailure;
    }
    // The note follows the table on the output stream, but goes to the error stream with --json or
    // --export, so that it does not end up behind the JSON document.
    if (window.clockBehind) {
        (exportFile || json ? err : out) << clockNote(*survey.newest) << "\n";
    }
    return exitSuccess;
}

} // namespace korvanta::cli
