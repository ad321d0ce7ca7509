#include "cli/FindingRules.h"

namespace korvanta::cli::findingRules {

std::string_view id(Risk risk) noexcept {
    switch (risk) {
    case Risk::plaintext:
        return "KV001";
    case Risk::publicSecret:
        return "KV002";
    case Risk::tracked:
        return "KV003";
    case Risk::permissions:
        return "KV004";
    case Risk::secretAlias:
        return "KV005";
    }
    return {};
}

std::optional<Risk> fromId(std::string_view text) noexcept {
    for (const Risk risk : risks::allCases) {
        if (id(risk) == text) {
            return risk;
        }
    }
    return std::nullopt;
}

std::string_view level(Risk risk) noexcept {
    switch (risk) {
    case Risk::plaintext:
    case Risk::publicSecret:
    case Risk::tracked:
        return "error";
    case Risk::permissions:
    case Risk::secretAlias:
        return "warning";
    }
    return "warning";
}

} // namespace korvanta::cli::findingRules
