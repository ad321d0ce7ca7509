#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::cli {

// One option of a command, declared once: the parser reads it, the usage text is written from
// it, and the tests compare the manual page and the completions with it.
struct OptionSpec {
    // Without the leading "--".
    std::string_view name;
    // What the usage text calls the value ("FILE"); empty for a flag, which takes none.
    std::string_view valueName;
    bool repeatable = false;
    // The usage text's description; a line break starts an indented continuation line.
    std::string_view help;

    bool takesValue() const { return !valueName.empty(); }
};

// Where a command's options may stand among its operands.
enum class OptionPlacement {
    // Options and operands mix: `scan PATH --json`.
    anywhere,
    // The first operand ends the options, so what follows it is passed on as it is:
    // `run ... PROGRAM -x`, `korvanta COMMAND --json`.
    beforeOperands,
};

// What a command line said, checked against the declarations.
struct ParsedOptions {
    struct Given {
        const OptionSpec* option = nullptr;
        // Empty for a flag.
        std::string value;
    };
    // In the order given.
    std::vector<Given> given;
    std::vector<std::string> operands;
    // "--help" or "-h" was given; every command takes it.
    bool help = false;
    // Set on a mistake: a sentence for a person, safe for a terminal, ending in a full stop.
    std::optional<std::string> problem;

    bool has(std::string_view name) const;
    // The value of `--name`, which is given at most once unless repeatable (then the last one).
    std::optional<std::string> value(std::string_view name) const;
    // Every value of a repeatable option, in order.
    std::vector<std::string> values(std::string_view name) const;
};

// Parses `args` against `options`: "--name VALUE" and "--name=VALUE" alike, "--" ends the
// options, a flag takes no value, an option not declared repeatable may be given once, and an
// option is only ever its full name (no abbreviations, so a typo is never taken for another
// option). A lone "-" is an operand.
ParsedOptions parseOptions(std::span<const std::string> args, std::span<const OptionSpec> options,
                           OptionPlacement placement);

// The usage text's list of `options`: one entry per option, descriptions in one column.
std::string optionList(std::span<const OptionSpec> options);

} // namespace korvanta::cli
