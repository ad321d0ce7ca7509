#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// A random (version 4) identifier, written in canonical upper-case 8-4-4-4-12 form.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    // A version 4 identifier made of 16 bytes from a cryptographically secure source.
    static Uuid fromRandomBytes(const std::uint8_t* bytes);
    // Accepts the hyphenated form in either letter case; anything else yields nothing.
    static std::optional<Uuid> parse(std::string_view text);
    std::string toString() const;

    auto operator<=>(const Uuid&) const = default;
};

} // namespace korvanta

template <>
struct std::hash<korvanta::Uuid> {
    std::size_t operator()(const korvanta::Uuid& uuid) const noexcept {
        std::size_t h = 0;
        for (auto byte : uuid.bytes) {
            h = h * 131 + byte;
        }
        return h;
    }
};
