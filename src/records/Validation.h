#pragma once

#include "records/VariableMetadata.h"

#include <string_view>

namespace korvanta::Validation {

// The whole name matches ^[A-Za-z_][A-Za-z0-9_]*$ and has at most 255 bytes.
bool validName(std::string_view name) noexcept;

// Throws the GuardError of the first failing rule: the name (a control character, length,
// letters), then the project (a control character, content, at most 80 characters and 320
// bytes), then the value.
void check(const VariableMetadata& metadata, std::string_view value);

} // namespace korvanta::Validation
