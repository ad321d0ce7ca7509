#pragma once

#include "cli/Options.h"

#include <iosfwd>
#include <span>
#include <string>

namespace korvanta::cli {

// The options of `run`, declared once for its parser, its usage text and the tests.
std::span<const OptionSpec> runOptions();

// `korvanta run --project P --scope S [--cwd DIR] -- PROGRAM [ARG]...`: after authentication,
// runs PROGRAM on this terminal with exactly the launch environment of that project and scope,
// passes SIGINT, SIGTERM and SIGHUP on to it and exits with its status.
int runRun(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace korvanta::cli
