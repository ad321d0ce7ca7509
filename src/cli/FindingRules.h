#pragma once

#include "inventory/Risk.h"
#include "inventory/Severity.h"

#include <optional>
#include <string_view>

namespace korvanta::cli {

// Each risk is one rule of code-scanning reports and baselines. The identifiers are stable:
// baselines and dashboards keep them, so a new risk takes the next free number.
namespace findingRules {

std::string_view id(Risk risk) noexcept;
std::optional<Risk> fromId(std::string_view id) noexcept;
// "error" for risks that expose a secret (plaintext, public, tracked), "warning" otherwise.
std::string_view level(Risk risk) noexcept;
// A result's SARIF level by its observation's severity: high "error", medium "warning", low
// "note".
std::string_view level(Severity severity) noexcept;
// GitHub code scanning's security-severity score (0.1 to 10, as text) for a severity, and for
// a rule the severity its findings usually have.
std::string_view securitySeverity(Severity severity) noexcept;
std::string_view securitySeverity(Risk risk) noexcept;

} // namespace findingRules
} // namespace korvanta::cli
