#include "inventory/Severity.h"

#include "records/EnumTexts.h"

#include <array>

namespace korvanta::severities {
namespace {

// Whether a row asks for a condition (yes), its absence (no), or does not care (any).
enum class Need : std::uint8_t { any, yes, no };

struct SeverityRule {
    Need credential; // a plaintext secret by name or shape, or a value shared with one
    Need exposed;    // tracked by Git, readable by others, or public by prefix
    Need inTemplate; // found by shape in a template file
    Need anyRisk;
    Severity severity;
};

// The first row that fits decides.
constexpr std::array kSeverityRules = std::to_array<SeverityRule>({
    // A real key in a template file: templates are committed and copied.
    {Need::yes, Need::any, Need::yes, Need::any, Severity::high},
    // A credential that others can read or that is bundled into client code.
    {Need::yes, Need::yes, Need::any, Need::any, Severity::high},
    // A credential in a private, untracked file: move it to the vault.
    {Need::yes, Need::no, Need::any, Need::any, Severity::medium},
    // A setting in a file that is tracked or readable by others.
    {Need::no, Need::any, Need::any, Need::yes, Severity::low},
    {Need::any, Need::any, Need::any, Need::any, Severity::none},
});

constexpr EnumTexts<Severity, 3> kNames{{{
                                            {Severity::high, "high"},
                                            {Severity::medium, "medium"},
                                            {Severity::low, "low"},
                                        }},
                                        {}};

bool fits(Need need, bool fact) {
    return need == Need::any || (need == Need::yes) == fact;
}

} // namespace

bool isCredential(const Observation& observation) noexcept {
    return observation.hasRisk(Risk::plaintext) || observation.hasRisk(Risk::secretAlias);
}

Severity of(const Observation& observation) noexcept {
    const bool credential = isCredential(observation);
    const bool exposed = observation.hasRisk(Risk::tracked) ||
                         observation.hasRisk(Risk::permissions) ||
                         observation.hasRisk(Risk::publicSecret);
    for (const SeverityRule& rule : kSeverityRules) {
        if (fits(rule.credential, credential) && fits(rule.exposed, exposed) &&
            fits(rule.inTemplate, observation.inTemplate) &&
            fits(rule.anyRisk, !observation.risks.empty())) {
            return rule.severity;
        }
    }
    return Severity::none;
}

std::string_view name(Severity severity) noexcept {
    return kNames.text(severity);
}

std::optional<Severity> fromName(std::string_view text) noexcept {
    return kNames.parse(text);
}

} // namespace korvanta::severities
