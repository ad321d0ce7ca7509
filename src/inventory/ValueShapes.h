#pragma once

#include <cstdint>
#include <string_view>

// What a value's shape says about it. These read a value only to judge it: nothing derived from
// the value is kept or returned but the judgement and the name of a format.
namespace korvanta::ValueShapes {

// A credential format by its number in the format table; kNone for none.
using Format = std::uint8_t;
inline constexpr Format kNone = 0;

// How a format's match counts.
enum class Role : std::uint8_t {
    alone,      // a credential by itself
    anchor,     // a credential by itself that also completes a nearby `withAnchor` match
    onlyInPair, // an identifier that counts only with its secret nearby
    withAnchor, // a common shape that counts only near an `anchor` or `onlyInPair` of its kind
};

struct Match {
    Format format = kNone;
    Role role = Role::alone;
    // Formats of one kind pair with each other (an AWS key id with its secret); 0 for none.
    std::uint8_t kind = 0;

    explicit operator bool() const noexcept { return format != kNone; }
};

// The format a value has, if any; placeholders in a format's shape (AKIA...EXAMPLE, ghp_xxx...)
// match nothing. Cheap for values that match nothing: one look at the first byte and the size.
Match match(std::string_view value) noexcept;
// "GitHub personal access token"; empty for kNone or an unknown number.
std::string_view formatName(Format format) noexcept;
// The format with this name, or kNone.
Format formatNamed(std::string_view name) noexcept;

// True for values that hold no credential whatever their name: empty-ish values, booleans,
// durations, bracketed or "your..." placeholders, "changeme", "null", the name itself and the
// rest of the placeholder table.
bool isPlaceholder(std::string_view name, std::string_view value) noexcept;
// True for values too common to link two variables: shorter than 8 bytes, or a placeholder.
bool isTrivial(std::string_view value) noexcept;

} // namespace korvanta::ValueShapes
