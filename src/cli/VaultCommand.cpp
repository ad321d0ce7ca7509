#include "cli/VaultCommand.h"

#include "cli/Cli.h"
#include "cli/CommandSession.h"
#include "cli/TerminalJson.h"
#include "cli/ValueInput.h"
#include "records/Counted.h"
#include "records/Secret.h"
#include "records/Utf8.h"
#include "services/VaultService.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <unistd.h>
#include <vector>

namespace korvanta::cli {
namespace {

constexpr const char* kVaultUsage =
    "Usage: korvanta vault list [--json] [--project P] [--scope S]\n"
    "       korvanta vault set NAME --project P --scope S [--kind secret|config]\n"
    "       korvanta vault delete NAME --project P --scope S [--yes]\n"
    "       korvanta vault delete --all --project P [--scope S] [--yes]\n"
    "\n"
    "Lists the stored variables (never their values), stores a value read from standard\n"
    "input, or deletes a stored variable or all of a project's (in one scope with --scope).\n"
    "Scopes are Development, Preview and Production.\n"
    "\n"
    "  --json          print the records as a JSON array\n"
    "  --project P     the variable's project\n"
    "  --scope S       the variable's scope\n"
    "  --kind K        secret (the default for a new variable) or config\n"
    "  --all           delete every variable of the project\n"
    "  --yes           delete without asking\n";

int usageError(std::ostream& err, const std::string& message) {
    err << "korvanta vault: " << utf8::toTerminalText(message) << "\n" << kVaultUsage;
    return exitUsage;
}

struct VaultArguments {
    std::string action;
    std::optional<std::string> name;
    std::optional<std::string> project;
    std::optional<EnvironmentScope> scope;
    std::optional<VariableKind> kind;
    bool json = false;
    bool yes = false;
    bool all = false;
    bool help = false;
};

// Kinds are stored as Secret and Config; the command line takes them in any case.
std::optional<VariableKind> parseKind(std::string_view text) {
    for (const VariableKind kind : kinds::all) {
        if (lowered(kinds::text(kind)) == lowered(text)) {
            return kind;
        }
    }
    return std::nullopt;
}

// Parses what follows `vault`. On a usage error, writes it to `err` and returns nothing.
std::optional<VaultArguments> parseArguments(std::span<const std::string> args, std::ostream& err) {
    VaultArguments parsed;
    if (args.empty()) {
        usageError(err, "missing action (list, set or delete).");
        return std::nullopt;
    }
    if (args.front() == "--help" || args.front() == "-h") {
        parsed.help = true;
        return parsed;
    }
    parsed.action = args.front();
    if (parsed.action != "list" && parsed.action != "set" && parsed.action != "delete") {
        usageError(err, "unknown action '" + parsed.action + "'.");
        return std::nullopt;
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasOperand = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            return parsed;
        }
        if (arg == "--json" && parsed.action == "list") {
            parsed.json = true;
        } else if (arg == "--yes" && parsed.action == "delete") {
            parsed.yes = true;
        } else if (arg == "--all" && parsed.action == "delete") {
            parsed.all = true;
        } else if (arg == "--project" || arg == "--scope" || arg == "--kind") {
            if (!hasOperand || args[i + 1].empty()) {
                usageError(err, "option " + arg + " needs a value.");
                return std::nullopt;
            }
            const std::string& operand = args[++i];
            if (arg == "--project") {
                parsed.project = operand;
            } else if (arg == "--scope") {
                parsed.scope = parseScope(operand);
                if (!parsed.scope) {
                    usageError(err, "unknown scope '" + operand +
                                        "' (Development, Preview or Production).");
                    return std::nullopt;
                }
            } else if (parsed.action == "set") {
                parsed.kind = parseKind(operand);
                if (!parsed.kind) {
                    usageError(err, "unknown kind '" + operand + "' (secret or config).");
                    return std::nullopt;
                }
            } else {
                usageError(err, "option --kind applies only to 'set'.");
                return std::nullopt;
            }
        } else if (parsed.action != "list" && !parsed.name && !arg.starts_with("-")) {
            parsed.name = arg;
        } else {
            usageError(err, "unexpected argument '" + arg + "'.");
            return std::nullopt;
        }
    }
    if (parsed.all) {
        if (parsed.name) {
            usageError(err, "--all deletes a whole project: give no variable name.");
            return std::nullopt;
        }
        if (!parsed.project) {
            usageError(err, "--all needs --project.");
            return std::nullopt;
        }
    } else if (parsed.action != "list") {
        if (!parsed.name) {
            usageError(err, "missing variable name.");
            return std::nullopt;
        }
        if (!parsed.project || !parsed.scope) {
            usageError(err, "--project and --scope are required.");
            return std::nullopt;
        }
    }
    return parsed;
}

// Reads one answer line from the terminal; true only for y or yes.
bool confirmed() {
    std::string answer;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        answer.push_back(c);
    }
    answer = lowered(answer);
    return answer == "y" || answer == "yes";
}

// "NAME in PROJECT / SCOPE", as terminal text.
std::string placeOf(const VaultArguments& arguments, std::string_view preposition = " in ") {
    return utf8::toTerminalText(*arguments.name) + std::string(preposition) +
           utf8::toTerminalText(*arguments.project) + " / " +
           std::string(scopes::text(*arguments.scope));
}

using Records = std::vector<VariableMetadata>;

const VariableMetadata* findRecord(const Records& records, const VaultArguments& arguments) {
    for (const auto& record : records) {
        if (record.name == *arguments.name && record.project == *arguments.project &&
            record.scope == *arguments.scope) {
            return &record;
        }
    }
    return nullptr;
}

// A record as `list --json` prints it: the stored fields, with the dates in ISO 8601 rather than
// the keyring's seconds since 2001.
std::string listedJson(const VariableMetadata& record) {
    nlohmann::ordered_json object;
    object["id"] = record.id.toString();
    object["name"] = record.name;
    object["project"] = record.project;
    object["scope"] = std::string(scopes::text(record.scope));
    object["kind"] = std::string(kinds::text(record.kind));
    object["createdAt"] = iso8601(record.createdAt);
    object["updatedAt"] = iso8601(record.updatedAt);
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int list(const Records& records, const VaultArguments& arguments, std::ostream& out) {
    std::vector<const VariableMetadata*> shown;
    for (const auto& record : records) {
        if ((!arguments.project || record.project == *arguments.project) &&
            (!arguments.scope || record.scope == *arguments.scope)) {
            shown.push_back(&record);
        }
    }
    if (arguments.json) {
        std::string json = "[";
        for (const auto* record : shown) {
            if (json.size() > 1) {
                json += ',';
            }
            json += listedJson(*record);
        }
        out << terminalJson(json) << "]\n";
        return exitSuccess;
    }
    // Records may come from any program that writes to the keyring under this service name.
    // Columns line up by the width the terminal gives the text, wide and combining characters
    // included, not by its bytes.
    std::size_t nameWidth = 0;
    std::size_t projectWidth = 0;
    for (const auto* record : shown) {
        nameWidth = std::max(nameWidth, utf8::displayWidth(utf8::toTerminalText(record->name)));
        projectWidth =
            std::max(projectWidth, utf8::displayWidth(utf8::toTerminalText(record->project)));
    }
    const auto padded = [](const std::string& text, std::size_t width) {
        return text + std::string(width - std::min(width, utf8::displayWidth(text)) + 2, ' ');
    };
    for (const auto* record : shown) {
        out << padded(utf8::toTerminalText(record->name), nameWidth)
            << padded(utf8::toTerminalText(record->project), projectWidth)
            << scopes::text(record->scope) << "  " << kinds::text(record->kind) << "  "
            << iso8601(record->updatedAt) << "\n";
    }
    out << counted(shown.size(), "variable", "variables") << "\n";
    return exitSuccess;
}

// The project is trimmed of surrounding white space, as the window's editor does, so a stray
// space on the command line does not start a second project.
int set(CommandSession& session, const Records& records, VaultArguments arguments,
        std::ostream& out, std::ostream& err) {
    // Converting to a QString would turn bytes that are not UTF-8 into U+FFFD.
    if (!utf8::isValid(*arguments.project)) {
        err << "korvanta: the project " << utf8::toTerminalText(*arguments.project)
            << " is not valid UTF-8 text.\n";
        return exitFailure;
    }
    arguments.project = QString::fromStdString(*arguments.project).trimmed().toStdString();
    SaveRequest request{std::nullopt,     std::nullopt,
                        *arguments.name,  *arguments.project,
                        *arguments.scope, arguments.kind.value_or(VariableKind::secret)};
    if (const auto* existing = findRecord(records, arguments)) {
        request.existing = *existing;
        request.kind = arguments.kind.value_or(existing->kind);
    }
    ValueInput::Result input = ValueInput::read(
        STDIN_FILENO, err, "Value for " + utf8::toTerminalText(*arguments.name) + ": ");
    const Secret* value = std::get_if<Secret>(&input);
    if (value == nullptr) {
        err << "korvanta: " << ValueInput::describe(std::get<ValueInput::Refusal>(input)) << "\n";
        return exitFailure;
    }
    VaultService vault(session.store(), session.activity(), &systemNow);
    if (auto saved = vault.save(request, value->view()); !saved) {
        return commandFailure(saved.error(), err);
    }
    out << (request.existing ? "Replaced " : "Stored ") << placeOf(arguments) << "\n";
    return exitSuccess;
}

int remove(CommandSession& session, const Records& records, const VaultArguments& arguments,
           std::ostream& out, std::ostream& err) {
    const auto* found = findRecord(records, arguments);
    if (!found) {
        err << "korvanta: no variable " << placeOf(arguments) << ".\n";
        return exitFailure;
    }
    const VariableMetadata record = *found;
    if (!arguments.yes) {
        err << "Delete " << placeOf(arguments, " from ") << "? [y/N] " << std::flush;
        if (!confirmed()) {
            out << "Nothing deleted.\n";
            return exitSuccess;
        }
    }
    VaultService vault(session.store(), session.activity(), &systemNow);
    if (auto removed = vault.remove(record); !removed) {
        return commandFailure(removed.error(), err);
    }
    out << "Deleted " << placeOf(arguments, " from ") << "\n";
    return exitSuccess;
}

// Every variable of the project (and scope, when given), deleted one at a time after one
// question. Stops at the first failure and says how many were deleted before it.
int removeAll(CommandSession& session, const Records& records, const VaultArguments& arguments,
              std::ostream& out, std::ostream& err) {
    Records chosen;
    for (const auto& record : records) {
        if (record.project == *arguments.project &&
            (!arguments.scope || record.scope == *arguments.scope)) {
            chosen.push_back(record);
        }
    }
    const std::string where =
        utf8::toTerminalText(*arguments.project) +
        (arguments.scope ? " in " + std::string(scopes::text(*arguments.scope)) : "");
    if (chosen.empty()) {
        err << "korvanta: no variables are stored for project " << where << ".\n";
        return exitFailure;
    }
    if (!arguments.yes) {
        err << "Delete all " << counted(chosen.size(), "variable", "variables") << " of project "
            << where << "? [y/N] " << std::flush;
        if (!confirmed()) {
            out << "Nothing deleted.\n";
            return exitSuccess;
        }
    }
    VaultService vault(session.store(), session.activity(), &systemNow);
    std::size_t deleted = 0;
    for (const auto& record : chosen) {
        if (auto removed = vault.remove(record); !removed) {
            out << "Deleted " << deleted << " of "
                << counted(chosen.size(), "variable", "variables") << " of project " << where
                << "\n";
            return commandFailure(removed.error(), err);
        }
        ++deleted;
    }
    out << "Deleted " << counted(deleted, "variable", "variables") << " of project " << where
        << "\n";
    return exitSuccess;
}

} // namespace

int runVault(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto arguments = parseArguments(args, err);
    if (!arguments) {
        return exitUsage;
    }
    if (arguments->help) {
        out << kVaultUsage;
        return exitSuccess;
    }
    // Nobody can answer the question without a terminal; a script must say --yes.
    if (arguments->action == "delete" && !arguments->yes && ::isatty(STDIN_FILENO) != 1) {
        return usageError(err, "standard input is not a terminal; pass --yes to delete.");
    }

    CommandSession session;
    const auto records = session.list();
    if (!records) {
        return commandFailure(records.error(), err);
    }
    if (arguments->action == "list") {
        return list(records.value(), *arguments, out);
    }
    if (arguments->action == "set") {
        return set(session, records.value(), *arguments, out, err);
    }
    if (arguments->all) {
        return removeAll(session, records.value(), *arguments, out, err);
    }
    return remove(session, records.value(), *arguments, out, err);
}

} // namespace korvanta::cli
