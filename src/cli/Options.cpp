/*
 * Parses arguments against a table of declared options and lays that table out as help text.
 * parseOptions() walks the arguments once, keeping operands itself and handing each option to
 * readOption(), which may consume the next argument as a value. The first mistake ends the walk
 * and is returned as text in the result. Recorded options point into the caller's table, so the
 * table must outlive the ParsedOptions.
 */
#include "cli/Options.h"

#include "records/Utf8.h"

#include <algorithm>

namespace korvanta::cli {
namespace {

const OptionSpec* declared(std::span<const OptionSpec> options, std::string_view name) {
    const auto found =
        std::find_if(options.begin(), options.end(),
                     [name](const OptionSpec& option) { return option.name == name; });
    return found == options.end() ? nullptr : &*found;
}

std::string quoted(std::string_view arg) {
    return "'" + utf8::toTerminalText(arg) + "'";
}

// Reads the option at args[i] (which starts with "-" and is not "-" or "--") and moves i past
// its value; returns the problem, if any.
std::optional<std::string> readOption(std::span<const std::string> args, std::size_t& i,
                                      std::span<const OptionSpec> options, ParsedOptions& parsed) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
        // Parsing goes on after a help request, so a later mistake still sets the problem.
        parsed.help = true;
        return std::nullopt;
    }
    const std::size_t equals = arg.find('=');
    // For "--format=json" equals is 8, so substr(2, 6) gives "format"; without "=" the count is
    // large enough to run to the end. A single-dash argument or "--=x" leaves the name empty and
    // is reported as unknown.
    const std::string_view name =
        arg.starts_with("--") ? std::string_view(arg).substr(2, equals - 2) : std::string_view();
    const OptionSpec* option = name.empty() ? nullptr : declared(options, name);
    if (option == nullptr) {
        return "unknown option " + quoted(arg) + ".";
    }
    // The name matched a declared option, so it is shown without the escaping that quoted() gives
    // unknown input.
    const std::string shown = "--" + std::string(name);
    std::string value;
    if (!option->takesValue()) {
        if (equals != std::string::npos) {
            return "option " + shown + " takes no value.";
        }
    } else if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
        // The next argument is taken as the value even when it starts with a dash.
        value = args[++i];
    } else {
        return "option " + shown + " needs a value.";
    }
    if (!option->repeatable && parsed.has(option->name)) {
        return "option " + shown + " was given twice.";
    }
    parsed.given.push_back({option, std::move(value)});
    return std::nullopt;
}

} // namespace

bool ParsedOptions::has(std::string_view name) const {
    return std::any_of(given.begin(), given.end(),
                       [name](const Given& one) { return one.option->name == name; });
}

std::optional<std::string> ParsedOptions::value(std::string_view name) const {
    // Stays empty when the option was not given; a given option that takes no value yields an
    // empty string instead.
    std::optional<std::string> last;
    for (const Given& one : given) {
        if (one.option->name == name) {
            last = one.value;
        }
    }
    return last;
}

std::vector<std::string> ParsedOptions::values(std::string_view name) const {
    std::vector<std::string> all;
    for (const Given& one : given) {
        if (one.option->name == name) {
            all.push_back(one.value);
        }
    }
    return all;
}

ParsedOptions parseOptions(std::span<const std::string> args, std::span<const OptionSpec> options,
                           OptionPlacement placement) {
    ParsedOptions parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !arg.starts_with("-") || arg == "-") {
            parsed.operands.push_back(arg);
            // With beforeOperands the first operand ends the options, so in "scan --help" the
            // second word is kept as an operand for the command to parse.
            optionsEnded = optionsEnded || placement == OptionPlacement::beforeOperands;
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (auto problem = readOption(args, i, options, parsed)) {
            parsed.problem = std::move(problem);
            return parsed;
        }
    }
    return parsed;
}

std::string optionList(std::span<const OptionSpec> options) {
    const auto heading = [](const OptionSpec& option) {
        std::string text = "--" + std::string(option.name);
        if (option.takesValue()) {
            text.append(" ").append(option.valueName);
        }
        return text;
    };
    std::size_t width = 0;
    for (const OptionSpec& option : options) {
        width = std::max(width, heading(option).size());
    }
    // The longest heading sets the help column: if that is "--version" (9 characters), the indent
    // is 13 and "--demo" is followed by 5 spaces.
    const std::string indent(2 + width + 2, ' ');
    std::string list;
    for (const OptionSpec& option : options) {
        const std::string head = heading(option);
        list += "  " + head + std::string(width - head.size() + 2, ' ');
        std::string_view help = option.help;
        for (std::size_t lineBreak; (lineBreak = help.find('\n')) != std::string_view::npos;) {
            list.append(help.substr(0, lineBreak)).append("\n").append(indent);
            help.remove_prefix(lineBreak + 1);
        }
        list.append(help).append("\n");
    }
    return list;
}

} // namespace korvanta::cli
