#include "cli/ActivityCommand.h"

#include "audit/ActivityExport.h"
#include "audit/PrivateExport.h"
#include "audit/Retention.h"
#include "cli/Cli.h"
#include "cli/FailureText.h"
#include "cli/Paths.h"
#include "cli/TerminalJson.h"
#include "records/Utf8.h"
#include "settings/QtSettingsStore.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace korvanta::cli {
namespace {

constexpr const char* kActivityUsage =
    "Usage: korvanta activity [--json]\n"
    "       korvanta activity --export FILE\n"
    "\n"
    "Shows the activity Korvanta recorded within the retention period of the settings (7 days\n"
    "unless changed there): time, action, subject, process id. Or writes it to FILE as a\n"
    "private JSON file. Nothing is recorded by this command.\n"
    "\n"
    "  --json         print the activity in the export format\n"
    "  --export FILE  write the export file (mode 0600), replacing FILE atomically\n";

int usageError(std::ostream& err, const std::string& message) {
    err << "korvanta activity: " << utf8::toTerminalText(message) << "\n" << kActivityUsage;
    return exitUsage;
}

void writeTable(std::ostream& out, const std::vector<AuditEvent>& events) {
    std::size_t actionWidth = 0;
    for (const auto& event : events) {
        actionWidth = std::max(actionWidth, auditActions::text(event.action).size());
    }
    for (const auto& event : events) {
        const auto action = auditActions::text(event.action);
        out << iso8601(event.timestamp) << "  " << action
            << std::string(actionWidth - action.size() + 2, ' ')
            << utf8::toTerminalText(event.subject) << "  " << event.processID << "\n";
    }
    out << events.size() << " events\n";
}

} // namespace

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

int runActivity(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    bool json = false;
    std::optional<std::string> exportFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            out << kActivityUsage;
            return exitSuccess;
        }
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--export" && i + 1 < args.size() && !args[i + 1].empty()) {
            exportFile = args[++i];
        } else if (args[i] == "--export") {
            return usageError(err, "option --export needs a file.");
        } else {
            return usageError(err, "unexpected argument '" + args[i] + "'.");
        }
    }
    if (json && exportFile) {
        return usageError(err, "--json and --export cannot be combined.");
    }
    const auto log = openActivityLog(err);
    if (!log) {
        return exitFailure;
    }
    std::vector<AuditEvent> events;
    try {
        events = log->load();
    } catch (const std::exception& failure) {
        writeFailure(err, "could not read the activity log", failure);
        return exitFailure;
    }
    const Timestamp cutoff =
        retentionCutoff(std::chrono::system_clock::now(), userSettings().retentionDays());
    std::erase_if(events, [cutoff](const AuditEvent& event) { return event.timestamp < cutoff; });
    const std::string destination = exportFile ? absolutePath(*exportFile) : std::string();
    if (exportFile && !isAbsolute(destination)) {
        err << "korvanta activity: " << kNoCurrentFolder << ".\n";
        return exitFailure;
    }
    try {
        if (exportFile) {
            PrivateExport::write(exportJson(events), destination);
            out << "Exported " << events.size() << " events to "
                << utf8::toTerminalText(destination) << "\n";
        } else if (json) {
            out << terminalJson(exportJson(events)) << "\n";
        } else {
            writeTable(out, events);
        }
    } catch (const std::exception& failure) {
        writeFailure(err,
                     exportFile
                         ? "could not export the activity to " + utf8::toTerminalText(destination)
                         : std::string("could not show the activity"),
                     failure);
        return exitFailure;
    }
    return exitSuccess;
}

} // namespace korvanta::cli
