#pragma once

#include "cli/Options.h"

#include <iosfwd>
#include <span>
#include <string>

namespace korvanta::cli {

// The options of `vault`, declared once for its parser, its usage text and the tests.
std::span<const OptionSpec> vaultOptions();

// `korvanta vault list|set|delete ...`: the stored variables' records, a value stored from
// standard input, or a variable removed. Values are never printed.
int runVault(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace korvanta::cli
