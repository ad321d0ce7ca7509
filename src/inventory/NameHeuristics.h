#pragma once

#include <string_view>

namespace korvanta::NameHeuristics {

// True when the name, read as words, names a credential (DB_PASSWORD, apiKey, GITHUB_TOKEN)
// rather than a property of one (TOKEN_EXPIRES_IN) or a setting (ENABLE_SASLAUTHD).
bool isSecret(std::string_view name);
// True when the name, fully upper-cased, starts with a framework's client-exposed prefix.
bool isPublic(std::string_view name);

} // namespace korvanta::NameHeuristics
