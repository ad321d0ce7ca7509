/*
 * Carries out the `vault` subcommand. runVault checks the whole command line first, then reads the
 * stored records once and passes that list to the function for the action, which looks its
 * variable up there. Changes go through a VaultService built over the store and the activity log
 * of one StoreAndLog. Results are written to `out`; prompts, questions and errors go to `err`, so
 * redirected output holds results alone. The action functions dereference the optional name,
 * project and scope without checking them, relying on requestProblem having refused requests that
 * lack them.
 */
#include "cli/VaultCommand.h"

#include "cli/Cli.h"
#include "cli/CommandBasics.h"
#include "cli/StoreAndLog.h"
#include "cli/TerminalJson.h"
#include "cli/ValueInput.h"
#include "launch/ActingNames.h"
#include "records/Counted.h"
#include "records/Secret.h"
#include "records/Utf8.h"
#include "services/VaultService.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvanta::cli {
namespace {

// The parser, the option list in the usage text and vaultOptions all read this table. An option
// that only one action takes also needs an entry in kOnlyFor, otherwise every action accepts it.
constexpr std::array kVaultOptions = {
    OptionSpec{"json", "", false, "print the records as a JSON array"},
    OptionSpec{"project", "P", false, "the variable's project"},
    OptionSpec{"scope", "S", false, "the variable's scope"},
    OptionSpec{"kind", "K", false, "secret (the default for a new variable) or config"},
    OptionSpec{"all", "", false, "delete every variable of the project"},
    OptionSpec{"yes", "", false, "delete without asking"},
};

// The actions that take an option that not all of them take.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kOnlyFor = {{
    {"json", "list"},
    {"kind", "set"},
    {"all", "delete"},
    {"yes", "delete"},
}};

// The synopsis lines are written by hand, while the option list at the end comes from
// kVaultOptions. A new action therefore needs its line here as well as its name in parseArguments.
std::string vaultUsage() {
    return "Usage: korvanta vault list [--json] [--project P] [--scope S]\n"
           "       korvanta vault set NAME --project P --scope S [--kind secret|config]\n"
           "       korvanta vault delete NAME --project P --scope S [--yes]\n"
           "       korvanta vault delete --all --project P [--scope S] [--yes]\n"
           "       korvanta vault adopt NAME --project P --scope S\n"
           "\n"
           "Lists the stored variables (never their values), stores a value read from "
           "standard\n"
           "input, or deletes a stored variable or all of a project's (in one scope with "
           "--scope).\n"
           "Scopes are Development, Preview and Production.\n"
           "\n"
           "A variable listed as \"not created by Korvanta\" was stored by another program (or "
           "by an\n"
           "earlier release of Korvanta); run never delivers it until adopt takes it, record and "
           "value\n"
           "as stored, as Korvanta's own. Check it before you adopt it.\n"
           "\n" +
           optionList(kVaultOptions);
}

// Returns the exit code so that runVault can report and return in one statement. parseArguments
// ignores the code, because its empty result already makes runVault return exitUsage.
int usageError(std::ostream& err, const std::string& message) {
    err << "korvanta vault: " << message << "\n" << vaultUsage();
    return exitUsage;
}

// An empty optional means the option was not given, and that carries meaning later: without a
// scope, list and delete --all cover every scope, and without a kind, set keeps the kind of the
// variable it replaces.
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
    // Going through kinds::all and comparing lowered text means "CONFIG" and "config" give the
    // same kind. Text that matches no kind gives nothing, which optionProblem reports as unknown.
    for (const VariableKind kind : kinds::all) {
        if (lowered(kinds::text(kind)) == lowered(text)) {
            return kind;
        }
    }
    return std::nullopt;
}

// What is wrong with the options given to `action`, if anything: one it does not take, an empty
// value, or a scope or kind that does not exist.
std::optional<std::string> optionProblem(const ParsedOptions& given, std::string_view action,
                                         VaultArguments& parsed) {
    // For `set --json`, the entry {"json", "list"} matches the option's name, and "list" differs
    // from "set", so the result is "option --json applies only to 'list'." Options without an
    // entry, such as --project, pass for every action.
    for (const auto& one : given.given) {
        const std::string shown = "--" + std::string(one.option->name);
        for (const auto& [name, onlyFor] : kOnlyFor) {
            if (name == one.option->name && onlyFor != action) {
                return "option " + shown + " applies only to '" + std::string(onlyFor) + "'.";
            }
        }
        // An empty project would otherwise count as given and satisfy the presence checks in
        // requestProblem.
        if (one.option->takesValue() && one.value.empty()) {
            return "option " + shown + " needs a value.";
        }
    }
    // The single = is intended: the parsed scope is stored for the caller and tested in the same
    // step. When --scope is absent, the && stops before the assignment and parsed.scope stays
    // empty, which is not an error.
    if (const auto scope = given.value("scope"); scope && !(parsed.scope = parseScope(*scope))) {
        return "unknown scope '" + utf8::toTerminalText(*scope) +
               "' (Development, Preview or Production).";
    }
    if (const auto kind = given.value("kind"); kind && !(parsed.kind = parseKind(*kind))) {
        return "unknown kind '" + utf8::toTerminalText(*kind) + "' (secret or config).";
    }
    return std::nullopt;
}

// What a whole request lacks or has too much of.
std::optional<std::string> requestProblem(const VaultArguments& parsed) {
    // --all can only belong to delete here, since optionProblem has refused it for the other
    // actions. The scope stays optional in this branch and merely narrows what is deleted.
    if (parsed.all) {
        if (parsed.name) {
            return "--all deletes a whole project: give no variable name.";
        }
        if (!parsed.project) {
            return "--all needs --project.";
        }
    } else if (parsed.action != "list") {
        // Set, adopt and the single delete address exactly one record, so all three parts of its
        // place are required. A list needs none of them, as they only filter it.
        if (!parsed.name) {
            return "missing variable name.";
        }
        if (!parsed.project || !parsed.scope) {
            return "--project and --scope are required.";
        }
    }
    return std::nullopt;
}

// Parses what follows `vault`: the action, then its variable's name and options in any order.
// On a usage error, writes it to `err` and returns nothing.
std::optional<VaultArguments> parseArguments(std::span<const std::string> args, std::ostream& err) {
    const ParsedOptions given = parseOptions(args, kVaultOptions, OptionPlacement::anywhere);
    if (given.problem) {
        usageError(err, *given.problem);
        return std::nullopt;
    }
    VaultArguments parsed;
    parsed.help = given.help;
    // Without an action, `vault --help` is still a complete request, so it returns early with an
    // empty action. runVault has to test `help` before it looks at the action.
    if (given.operands.empty()) {
        if (!parsed.help) {
            usageError(err, "missing action (list, set, delete or adopt).");
            return std::nullopt;
        }
        return parsed;
    }
    parsed.action = given.operands.front();
    if (parsed.action != "list" && parsed.action != "set" && parsed.action != "delete" &&
        parsed.action != "adopt") {
        usageError(err, "unknown action '" + utf8::toTerminalText(parsed.action) + "'.");
        return std::nullopt;
    }
    // Checks run from the narrowest to the widest, and the first problem found is the one
    // reported. The options are checked even together with --help, so a misused option is still a
    // usage error then.
    std::optional<std::string> problem = optionProblem(given, parsed.action, parsed);
    // The action itself is operand 0, so a list allows one operand and the others two. For `set A
    // B`, three operands exceed 1 + 1 and operands[2], "B", is reported; for `list A`, two exceed
    // 1 + 0 and "A" is.
    const std::size_t names = parsed.action == "list" ? 0 : 1;
    if (!problem && given.operands.size() > 1 + names) {
        problem = "unexpected argument '" + utf8::toTerminalText(given.operands[1 + names]) + "'.";
    }
    if (!problem && given.operands.size() > 1) {
        parsed.name = given.operands[1];
    }
    parsed.project = given.value("project");
    parsed.json = given.has("json");
    parsed.yes = given.has("yes");
    parsed.all = given.has("all");
    // Help is allowed with an incomplete request, so `vault set --help` does not complain about
    // the missing name.
    if (!problem && !parsed.help) {
        problem = requestProblem(parsed);
    }
    if (problem) {
        usageError(err, *problem);
        return std::nullopt;
    }
    return parsed;
}

// Reads one answer line from the terminal; true only for y or yes.
bool confirmed() {
    std::string answer;
    char c = 0;
    // Reading single bytes straight from the descriptor takes nothing beyond the line feed. End of
    // input or a failed read also ends the loop, and what was read so far is judged: an empty
    // answer means no.
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        answer.push_back(c);
    }
    answer = lowered(answer);
    return answer == "y" || answer == "yes";
}

// "NAME in PROJECT / SCOPE", as terminal text.
std::string placeOf(const VaultArguments& arguments, std::string_view preposition = " in ") {
    // Needs name, project and scope to be set. Name and project are converted for the terminal
    // here, so callers pass the arguments as they were typed.
    return utf8::toTerminalText(*arguments.name) + std::string(preposition) +
           utf8::toTerminalText(*arguments.project) + " / " +
           std::string(scopes::text(*arguments.scope));
}

using Records = std::vector<VariableMetadata>;

// Compares name, project and scope exactly, with case and white space significant, and returns the
// first match or null. The pointer refers into `records` and is valid only as long as that vector
// is neither changed nor destroyed.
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
std::string listedJson(const VariableMetadata& record, bool createdByKorvanta) {
    nlohmann::ordered_json object;
    object["id"] = record.id.toString();
    object["name"] = record.name;
    object["project"] = record.project;
    object["scope"] = std::string(scopes::text(record.scope));
    object["kind"] = std::string(kinds::text(record.kind));
    object["createdAt"] = iso8601(record.createdAt);
    object["updatedAt"] = iso8601(record.updatedAt);
    object["createdByKorvanta"] = createdByKorvanta;
    // With the default error handler, dump throws on a string that is not valid UTF-8. Replacing
    // the bad bytes keeps one such record from ending the whole listing. The indent of -1 puts
    // each object on a single line.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool listedIn(const std::vector<Uuid>& ids, const Uuid& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// `unadopted` holds the ids of the records that Korvanta did not create; both output forms look
// each shown record up in it. Filters that were not given let every record through.
int list(const Records& records, const std::vector<Uuid>& unadopted,
         const VaultArguments& arguments, std::ostream& out) {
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
            // The text starts as "[", so a length above 1 means an object is already there and a
            // comma is due. With no matching record the output is "[]".
            if (json.size() > 1) {
                json += ',';
            }
            json += listedJson(*record, !listedIn(unadopted, record->id));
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
        // The width is measured on the converted text, the same text that is printed below;
        // measuring the stored name could misalign the columns wherever the conversion changes it.
        nameWidth = std::max(nameWidth, utf8::displayWidth(utf8::toTerminalText(record->name)));
        projectWidth =
            std::max(projectWidth, utf8::displayWidth(utf8::toTerminalText(record->project)));
    }
    const auto padded = [](const std::string& text, std::size_t width) {
        // Fills up to the column width and adds two spaces as the gap: with a width of 12, a name
        // 7 columns wide gets 5 + 2 = 7 spaces. The min keeps the unsigned subtraction from
        // wrapping if a text were wider than the column.
        return text + std::string(width - std::min(width, utf8::displayWidth(text)) + 2, ' ');
    };
    for (const auto* record : shown) {
        out << padded(utf8::toTerminalText(record->name), nameWidth)
            << padded(utf8::toTerminalText(record->project), projectWidth)
            << scopes::text(record->scope) << "  " << kinds::text(record->kind) << "  "
            << iso8601(record->updatedAt)
            << (listedIn(unadopted, record->id) ? "  not created by Korvanta" : "") << "\n";
    }
    out << counted(shown.size(), "variable", "variables") << "\n";
    return exitSuccess;
}

// The project is trimmed of surrounding white space, as the window's editor does, so a stray
// space on the command line does not start a second project.
int set(StoreAndLog& storeAndLog, const Records& records, VaultArguments arguments,
        std::ostream& out, std::ostream& err) {
    // Converting to a QString would turn bytes that are not UTF-8 into U+FFFD.
    if (!utf8::isValid(*arguments.project)) {
        err << "korvanta: the project " << utf8::toTerminalText(*arguments.project)
            << " is not valid UTF-8 text.\n";
        return exitFailure;
    }
    // Trimming has to come before findRecord and before the request is built, so that " shop "
    // finds and replaces the variable stored under "shop". `arguments` is a copy, so the caller's
    // stays as typed.
    arguments.project = QString::fromStdString(*arguments.project).trimmed().toStdString();
    SaveRequest request{std::nullopt,     std::nullopt,
                        *arguments.name,  *arguments.project,
                        *arguments.scope, arguments.kind.value_or(VariableKind::secret)};
    if (const auto* existing = findRecord(records, arguments)) {
        request.existing = *existing;
        // An explicit --kind wins; without one a replaced variable keeps its stored kind. A config
        // variable set again stays config, while a new one becomes secret.
        request.kind = arguments.kind.value_or(existing->kind);
    }
    // The prompt goes to `err`, so it does not mix with redirected results.
    ValueInput::Result input = ValueInput::read(
        STDIN_FILENO, err, "Value for " + utf8::toTerminalText(*arguments.name) + ": ");
    // `value` points into `input`, which must therefore stay alive until the save is done. A null
    // pointer means the variant holds a Refusal, and nothing has been saved at that point.
    const Secret* value = std::get_if<Secret>(&input);
    if (value == nullptr) {
        err << "korvanta: " << ValueInput::describe(std::get<ValueInput::Refusal>(input)) << "\n";
        return exitFailure;
    }
    VaultService vault(storeAndLog.store(), storeAndLog.activity(), &systemNow);
    if (auto saved = vault.save(request, value->view()); !saved) {
        return commandFailure(saved.error(), err);
    }
    out << (request.existing ? "Replaced " : "Stored ") << placeOf(arguments) << "\n";
    // The notice comes only after a successful save and leaves the exit code at success.
    if (const auto effect = actingNames::effectOf(*arguments.name)) {
        err << "korvanta: " << actingNames::notice(utf8::toTerminalText(*arguments.name), *effect)
            << "\n";
    }
    return exitSuccess;
}

// The lookup precedes the question, so a variable that does not exist fails at once without
// asking. An answer other than yes is a normal outcome and exits with success.
int remove(StoreAndLog& storeAndLog, const Records& records, const VaultArguments& arguments,
           std::ostream& out, std::ostream& err) {
    const auto* found = findRecord(records, arguments);
    if (!found) {
        err << "korvanta: no variable " << placeOf(arguments) << ".\n";
        return exitFailure;
    }
    const VariableMetadata record = *found;
    if (!arguments.yes) {
        // The flush makes the question appear before confirmed() blocks on input, whatever
        // buffering `err` has.
        err << "Delete " << placeOf(arguments, " from ") << "? [y/N] " << std::flush;
        if (!confirmed()) {
            out << "Nothing deleted.\n";
            return exitSuccess;
        }
    }
    VaultService vault(storeAndLog.store(), storeAndLog.activity(), &systemNow);
    if (auto removed = vault.remove(record); !removed) {
        return commandFailure(removed.error(), err);
    }
    out << "Deleted " << placeOf(arguments, " from ") << "\n";
    return exitSuccess;
}

// Every variable of the project (and scope, when given), deleted one at a time after one
// question. Stops at the first failure and says how many were deleted before it.
int removeAll(StoreAndLog& storeAndLog, const Records& records, const VaultArguments& arguments,
              std::ostream& out, std::ostream& err) {
    // The records are gathered before anything is deleted, so the question can name the exact
    // number and the loop deletes precisely what was counted.
    Records chosen;
    for (const auto& record : records) {
        if (record.project == *arguments.project &&
            (!arguments.scope || record.scope == *arguments.scope)) {
            chosen.push_back(record);
        }
    }
    // For project "shop" this gives "shop in Preview" with --scope Preview, and just "shop"
    // without a scope.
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
    VaultService vault(storeAndLog.store(), storeAndLog.activity(), &systemNow);
    std::size_t deleted = 0;
    for (const auto& record : chosen) {
        if (auto removed = vault.remove(record); !removed) {
            // Records removed before the failure stay removed. If the third of five fails, this
            // reports "Deleted 2 of" the five, then the failure sets the exit code.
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

int adopt(StoreAndLog& storeAndLog, const Records& records, const std::vector<Uuid>& unadopted,
          const VaultArguments& arguments, std::ostream& out, std::ostream& err) {
    const auto* found = findRecord(records, arguments);
    if (!found) {
        err << "korvanta: no variable " << placeOf(arguments) << ".\n";
        return exitFailure;
    }
    // Adopting a variable that is already Korvanta's own changes nothing and succeeds, so the
    // command can be repeated.
    if (!listedIn(unadopted, found->id)) {
        out << placeOf(arguments) << " was created by Korvanta; nothing to adopt.\n";
        return exitSuccess;
    }
    VaultService vault(storeAndLog.store(), storeAndLog.activity(), &systemNow);
    if (auto adopted = vault.adopt(*found); !adopted) {
        return commandFailure(adopted.error(), err);
    }
    out << "Adopted " << placeOf(arguments) << "\n";
    return exitSuccess;
}

} // namespace

// The span refers to an array with static lifetime, so callers may keep it.
std::span<const OptionSpec> vaultOptions() {
    return kVaultOptions;
}

// The order matters: help and usage errors are settled before StoreAndLog is created, so a
// malformed request does not touch the stored variables.
int runVault(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto arguments = parseArguments(args, err);
    if (!arguments) {
        return exitUsage;
    }
    if (arguments->help) {
        out << vaultUsage();
        return exitSuccess;
    }
    // Nobody can answer the question without a terminal; a script must say --yes.
    if (arguments->action == "delete" && !arguments->yes && ::isatty(STDIN_FILENO) != 1) {
        return usageError(err, "standard input is not a terminal; pass --yes to delete.");
    }

    StoreAndLog storeAndLog;
    const auto records = storeAndLog.list();
    if (!records) {
        return commandFailure(records.error(), err);
    }
    if (arguments->action == "list" || arguments->action == "adopt") {
        // Only list and adopt need to know which records are not Korvanta's own, so set and delete
        // skip this query and cannot fail because of it.
        auto unadopted =
            attempt(Failure::Kind::vault, [&] { return storeAndLog.store().unadopted(); });
        if (!unadopted) {
            return commandFailure(unadopted.error(), err);
        }
        return arguments->action == "list"
                   ? list(records.value(), unadopted.value(), *arguments, out)
                   : adopt(storeAndLog, records.value(), unadopted.value(), *arguments, out, err);
    }
    if (arguments->action == "set") {
        return set(storeAndLog, records.value(), *arguments, out, err);
    }
    // Only delete is left at this point, since parseArguments accepts no other action than the
    // four.
    if (arguments->all) {
        return removeAll(storeAndLog, records.value(), *arguments, out, err);
    }
    return remove(storeAndLog, records.value(), *arguments, out, err);
}

} // namespace korvanta::cli
