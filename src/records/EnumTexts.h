#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace korvanta {

// The texts of an enumeration's values in one table, read in both directions, so a value and
// its text can never drift apart as a pair of hand-written switches can. `fallback` answers for
// a number outside the enumeration.
template <typename Enum, std::size_t count>
struct EnumTexts {
    std::array<std::pair<Enum, std::string_view>, count> entries;
    std::string_view fallback;

    constexpr std::string_view text(Enum value) const noexcept {
        for (const auto& [each, text] : entries) {
            if (each == value) {
                return text;
            }
        }
        return fallback;
    }

    // Only an exact, case-sensitive text names a value.
    constexpr std::optional<Enum> parse(std::string_view text) const noexcept {
        for (const auto& [each, known] : entries) {
            if (known == text) {
                return each;
            }
        }
        return std::nullopt;
    }

    // Every value, in the table's order.
    constexpr std::array<Enum, count> values() const noexcept {
        std::array<Enum, count> all{};
        for (std::size_t i = 0; i < count; ++i) {
            all[i] = entries[i].first;
        }
        return all;
    }
};

} // namespace korvanta
