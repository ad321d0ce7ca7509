#include "inventory/Risk.h"

#include "records/EnumTexts.h"

namespace korvanta::risks {

namespace {

// A title names its risk both ways (`title`, `fromTitle`): one table for both.
constexpr EnumTexts<Risk, 5> kTitles{{{
                                         {Risk::publicSecret, "Public secret name"},
                                         {Risk::tracked, "Tracked by Git"},
                                         {Risk::permissions, "Shared file access"},
                                         {Risk::plaintext, "Plaintext secret"},
                                         {Risk::secretAlias, "Shares a secret-like value"},
                                     }},
                                     {}};

} // namespace

std::string_view title(Risk risk) noexcept {
    return kTitles.text(risk);
}

std::string_view guidance(Risk risk) noexcept {
    switch (risk) {
    case Risk::publicSecret:
        return "This public/client-prefixed variable has a secret-like name or shares its value "
               "with one. Check your framework: client-exposed variables can be bundled into "
               "browser code.";
    case Risk::tracked:
        return "Git tracks this file. If a real credential was committed, revoke or rotate it "
               "with its provider. Adding .gitignore does not remove existing history.";
    case Risk::permissions:
        return "This file grants permissions to a group or other users. Review ownership and "
               "ACLs, then consider chmod 600 on the original file.";
    case Risk::plaintext:
        return "A secret-like name has a value in a plaintext file. Store a copy in the keyring, "
               "switch the consuming app to scoped launch, then remove the original assignment "
               "after verifying the app works.";
    case Risk::secretAlias:
        return "This assignment has the same literal value as a secret-like variable elsewhere "
               "in this scan. Review all occurrences when rotating or removing the credential.";
    }
    return {};
}

std::optional<Risk> fromTitle(std::string_view text) noexcept {
    return kTitles.parse(text);
}

} // namespace korvanta::risks
