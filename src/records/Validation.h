#pragma once

#include "records/VariableMetadata.h"

#include <string_view>

namespace korvanta::Validation {

// The whole name matches ^[A-Za-z_][A-Za-z0-9_]*$.
bool validName(std::string_view name) noexcept;

// Throws the GuardError of the first failing rule: name, then project, then value.
void check(const VariableMetadata& metadata, std::string_view value);

} // namespace korvanta::Validation
