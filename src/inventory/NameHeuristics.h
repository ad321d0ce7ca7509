#pragma once

#include <string_view>

namespace korvanta::NameHeuristics {

// True when the name, fully upper-cased, contains a credential marker such as TOKEN or AUTH.
bool isSecret(std::string_view name);
// True when the name, fully upper-cased, starts with a framework's client-exposed prefix.
bool isPublic(std::string_view name);

} // namespace korvanta::NameHeuristics
