#include "cli/FindingRules.h"

#include "records/EnumTexts.h"

namespace korvanta::cli::findingRules {

namespace {

// Rule identifiers stay fixed once published: SARIF consumers and baselines key on them.
constexpr EnumTexts<Risk, 5> kRuleIds{{{
                                          {Risk::plaintext, "KV001"},
                                          {Risk::publicSecret, "KV002"},
                                          {Risk::tracked, "KV003"},
                                          {Risk::permissions, "KV004"},
                                          {Risk::secretAlias, "KV005"},
                                      }},
                                      {}};

} // namespace

std::string_view id(Risk risk) noexcept {
    return kRuleIds.text(risk);
}

std::optional<Risk> fromId(std::string_view text) noexcept {
    return kRuleIds.parse(text);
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
