#pragma once

#include "records/Dates.h"
#include "records/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

enum class EnvironmentScope { development, preview, production };
enum class VariableKind { secret, config };

namespace scopes {
inline constexpr std::array<EnvironmentScope, 3> allCases{
    EnvironmentScope::development, EnvironmentScope::preview, EnvironmentScope::production};
std::string_view rawValue(EnvironmentScope scope) noexcept;
// Exact, case-sensitive match of a raw value; anything else yields nothing.
std::optional<EnvironmentScope> fromRawValue(std::string_view text) noexcept;
} // namespace scopes

namespace kinds {
inline constexpr std::array<VariableKind, 2> allCases{VariableKind::secret, VariableKind::config};
std::string_view rawValue(VariableKind kind) noexcept;
std::optional<VariableKind> fromRawValue(std::string_view text) noexcept;
} // namespace kinds

// The record of one stored variable. It never holds the value.
struct VariableMetadata {
    Uuid id;
    std::string name;
    std::string project;
    EnvironmentScope scope = EnvironmentScope::development;
    VariableKind kind = VariableKind::secret;
    Timestamp createdAt;
    Timestamp updatedAt;

    bool operator==(const VariableMetadata&) const = default;

    // Compact JSON object with the keys id, name, project, scope, kind, createdAt, updatedAt
    // (dates as seconds since 2001-01-01 UTC).
    std::string toJson() const;
    // Requires all seven keys with the right types and raw values; otherwise nothing.
    static std::optional<VariableMetadata> fromJson(std::string_view json);
};

} // namespace korvanta
