#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvanta {

// What an observation asks the user to review. Declaration order is the order of `all`.
// One byte: every observation holds its risks inline.
enum class Risk : std::uint8_t {
    publicSecret,
    tracked,
    permissions,
    plaintext,
    secretAlias,
};

namespace risks {

inline constexpr std::array<Risk, 5> all{Risk::publicSecret, Risk::tracked, Risk::permissions,
                                         Risk::plaintext, Risk::secretAlias};

// The risk's title, which also names it where reports are read back, e.g. "Plaintext secret".
std::string_view title(Risk risk) noexcept;
std::string_view guidance(Risk risk) noexcept;
std::optional<Risk> fromTitle(std::string_view title) noexcept;

} // namespace risks
} // namespace korvanta
