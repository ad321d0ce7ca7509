#include "inventory/NameHeuristics.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace korvanta::NameHeuristics {
namespace {

// Any one of them anywhere in the upper-cased name makes it secret-like.
constexpr std::array<std::string_view, 12> kSecretMarkers{
    "SECRET",     "TOKEN",  "PASSWORD",   "PASSWD",       "PRIVATE_KEY",
    "API_KEY",    "APIKEY", "CREDENTIAL", "DATABASE_URL", "CONNECTION_STRING",
    "ACCESS_KEY", "AUTH",
};

// Prefixes under which frameworks hand variables to client-side code.
constexpr std::array<std::string_view, 6> kPublicPrefixes{
    "NEXT_PUBLIC_", "VITE_", "PUBLIC_", "REACT_APP_", "EXPO_PUBLIC_", "NUXT_PUBLIC_",
};

// The markers' first two letters, as a set of 2^16 bits indexed by the two bytes, so that
// nearly every place in a name is passed over after one lookup and one well-predicted branch.
constexpr std::array<std::uint64_t, 1024> kMarkerStarts = [] {
    std::array<std::uint64_t, 1024> starts{};
    for (const std::string_view marker : kSecretMarkers) {
        const std::size_t pair = static_cast<unsigned char>(marker[0]) |
                                 (std::size_t{static_cast<unsigned char>(marker[1])} << 8);
        starts[pair >> 6] |= std::uint64_t{1} << (pair & 63);
    }
    return starts;
}();

// Whether any marker occurs anywhere in the upper-cased name, which is followed by a zero byte
// (no marker holds one) as a std::string's text is.
bool containsMarker(std::string_view upper) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(upper.data());
    for (std::size_t at = 0; at < upper.size(); ++at) {
        const std::size_t pair = bytes[at] | (std::size_t{bytes[at + 1]} << 8);
        if ((kMarkerStarts[pair >> 6] >> (pair & 63) & 1) == 0) {
            continue;
        }
        const std::string_view rest = upper.substr(at);
        if (std::any_of(kSecretMarkers.begin(), kSecretMarkers.end(),
                        [rest](std::string_view marker) { return rest.starts_with(marker); })) {
            return true;
        }
    }
    return false;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares an ASCII name with an upper-case prefix as if the name had been upper-cased. For
// ASCII text full Unicode upper-casing only maps a-z, so this needs no copy of the name.
bool startsWithUpper(std::string_view asciiName, std::string_view prefix) {
    return asciiName.size() >= prefix.size() &&
           std::equal(
               asciiName.begin(), asciiName.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
               prefix.begin(),
               [](char nameChar, char prefixChar) { return asciiUpper(nameChar) == prefixChar; });
}

// Full upper-casing in the root locale, which may change the length (ß becomes SS). Ill-formed
// UTF-8 turns into U+FFFD, which matches no marker.
std::string fullUpper(std::string_view name) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    text.toUpper(icu::Locale::getRoot());
    std::string upper;
    text.toUTF8String(upper);
    return upper;
}

} // namespace

bool isSecret(std::string_view name) {
    // Most names are short ASCII: upper-cased into a buffer on the stack in the same pass that
    // finds them ASCII.
    constexpr std::size_t kBuffer = 128;
    if (name.size() <= kBuffer) {
        std::array<char, kBuffer + 1> buffer; // NOLINT: the name and its terminator are written
        unsigned char high = 0;
        for (std::size_t i = 0; i < name.size(); ++i) {
            high |= static_cast<unsigned char>(name[i]);
            buffer[i] = asciiUpper(name[i]);
        }
        buffer[name.size()] = '\0';
        if (high < 0x80) {
            return containsMarker(std::string_view(buffer.data(), name.size()));
        }
    }
    if (!isAscii(name)) {
        return containsMarker(fullUpper(name));
    }
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), asciiUpper);
    return containsMarker(upper);
}

bool isPublic(std::string_view name) {
    if (isAscii(name)) {
        return std::any_of(
            kPublicPrefixes.begin(), kPublicPrefixes.end(),
            [name](std::string_view prefix) { return startsWithUpper(name, prefix); });
    }
    const std::string upper = fullUpper(name);
    return std::any_of(kPublicPrefixes.begin(), kPublicPrefixes.end(),
                       [&upper](std::string_view prefix) { return upper.starts_with(prefix); });
}

} // namespace korvanta::NameHeuristics
