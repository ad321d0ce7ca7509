#pragma once

#include <string>
#include <string_view>

namespace korvanta {

// The noun for a count: `one` for exactly one, `many` otherwise ("0 files", "1 file").
template <typename Count>
constexpr std::string_view nounFor(Count count, std::string_view one, std::string_view many) {
    return count == 1 ? one : many;
}

// "1 file", "2 files": the count and its noun.
template <typename Count>
std::string counted(Count count, std::string_view one, std::string_view many) {
    return std::to_string(count) + ' ' + std::string(nounFor(count, one, many));
}

} // namespace korvanta
