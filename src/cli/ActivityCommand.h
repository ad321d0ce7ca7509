#pragma once

#include "audit/AuditLog.h"
#include "cli/Options.h"

#include <iosfwd>
#include <memory>
#include <span>
#include <string>

namespace korvanta::cli {

// Opens the activity log in its XDG home. On failure, prints the failure's text to `err` and
// returns nothing: a command that must record does not run without its log.
std::unique_ptr<AuditLog> openActivityLog(std::ostream& err);

// The options of `activity`, declared once for its parser, its usage text and the tests.
std::span<const OptionSpec> activityOptions();

// `korvanta activity [--json] [--export FILE]`: shows or exports the retained activity.
// Records nothing.
int runActivity(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace korvanta::cli
