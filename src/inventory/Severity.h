#pragma once

#include "inventory/Observation.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvanta {

// How much a finding matters, least first. `none` is an observation without risks.
enum class Severity : std::uint8_t { none, low, medium, high };

namespace severities {

// The severity of an observation's findings, by kSeverityRules (Severity.cpp).
Severity of(const Observation& observation) noexcept;
// "high", "medium", "low"; empty for none.
std::string_view name(Severity severity) noexcept;
std::optional<Severity> fromName(std::string_view name) noexcept;
// Whether the observation holds a credential: a plaintext secret, or the value of one.
bool isCredential(const Observation& observation) noexcept;

} // namespace severities
} // namespace korvanta
