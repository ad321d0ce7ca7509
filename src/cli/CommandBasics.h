#pragma once

#include "records/Dates.h"
#include "records/VariableMetadata.h"
#include "services/Failure.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::cli {

// The system clock, for the services a command builds.
Timestamp systemNow();

// Writes the failure's text and returns the failure exit status.
int commandFailure(const Failure& failure, std::ostream& err);

// A scope named in any case: Development, Preview or Production.
std::optional<EnvironmentScope> parseScope(std::string_view text);

// ASCII lower case, for names the command line accepts in any case.
std::string lowered(std::string_view text);

} // namespace korvanta::cli
