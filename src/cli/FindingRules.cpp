/*
 * Maps risks and severities to the fixed strings a code-scanning report carries: rule identifier,
 * level and score. One table serves both directions of the identifier lookup, so id() and fromId()
 * cannot disagree. A risk's level is chosen directly, while its score goes through a Severity,
 * which keeps the score numbers in one function.
 */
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
    // Without a default label, a compiler that checks enum switches can point out a risk added
    // later; the return below covers values outside the enumerators.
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

std::string_view level(Severity severity) noexcept {
    switch (severity) {
    case Severity::high:
        return "error";
    case Severity::medium:
        return "warning";
    case Severity::low:
    case Severity::none:
        return "note";
    }
    return "note";
}

std::string_view securitySeverity(Severity severity) noexcept {
    // GitHub ranks 7.0 to 8.9 high, 4.0 to 6.9 medium, 0.1 to 3.9 low.
    switch (severity) {
    case Severity::high:
        return "8.0";
    case Severity::medium:
        return "5.0";
    case Severity::low:
    case Severity::none:
        return "2.0";
    }
    return "2.0";
}

// Independent of level(Risk): tracked has the level "error" but scores 2.0 through low, while
// secretAlias is a "warning" and scores 5.0 through medium.
std::string_view securitySeverity(Risk risk) noexcept {
    switch (risk) {
    case Risk::plaintext:
    case Risk::publicSecret:
        return securitySeverity(Severity::high);
    case Risk::secretAlias:
        return securitySeverity(Severity::medium);
    case Risk::tracked:
    case Risk::permissions:
        return securitySeverity(Severity::low);
    }
    return securitySeverity(Severity::low);
}

} // namespace korvanta::cli::findingRules
