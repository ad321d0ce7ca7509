#pragma once

#include "inventory/Risk.h"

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

} // namespace findingRules
} // namespace korvanta::cli
