#pragma once

#include "records/Dates.h"
#include "records/EnumTexts.h"
#include "records/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

enum class EnvironmentScope { development, preview, production };
enum class VariableKind { secret, config };

// Scopes and kinds by their stored texts ("Development", "Secret", ...).
inline constexpr EnumTexts<EnvironmentScope, 3> kScopeTexts{
    {{{EnvironmentScope::development, "Development"},
      {EnvironmentScope::preview, "Preview"},
      {EnvironmentScope::production, "Production"}}},
    "Development"};
inline constexpr EnumTexts<VariableKind, 2> kKindTexts{
    {{{VariableKind::secret, "Secret"}, {VariableKind::config, "Config"}}}, "Secret"};

namespace scopes {
inline constexpr std::array<EnvironmentScope, 3> all = kScopeTexts.values();
constexpr std::string_view text(EnvironmentScope scope) noexcept {
    return kScopeTexts.text(scope);
}
// Exact, case-sensitive match of a stored text; anything else yields nothing.
constexpr std::optional<EnvironmentScope> parse(std::string_view text) noexcept {
    return kScopeTexts.parse(text);
}
} // namespace scopes

namespace kinds {
inline constexpr std::array<VariableKind, 2> all = kKindTexts.values();
constexpr std::string_view text(VariableKind kind) noexcept {
    return kKindTexts.text(kind);
}
constexpr std::optional<VariableKind> parse(std::string_view text) noexcept {
    return kKindTexts.parse(text);
}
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
