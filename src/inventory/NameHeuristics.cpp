#include "inventory/NameHeuristics.h"

#include <algorithm>
#include <array>
#include <string>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace korvanta::NameHeuristics {
namespace {

// Tested in this order; any one of them anywhere in the upper-cased name makes it secret-like.
constexpr std::array<std::string_view, 12> kSecretMarkers{
    "SECRET",     "TOKEN",  "PASSWORD",   "PASSWD",       "PRIVATE_KEY",
    "API_KEY",    "APIKEY", "CREDENTIAL", "DATABASE_URL", "CONNECTION_STRING",
    "ACCESS_KEY", "AUTH",
};

// Prefixes under which frameworks hand variables to client-side code.
constexpr std::array<std::string_view, 6> kPublicPrefixes{
    "NEXT_PUBLIC_", "VITE_", "PUBLIC_", "REACT_APP_", "EXPO_PUBLIC_", "NUXT_PUBLIC_",
};

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares an ASCII name with an upper-case marker as if the name had been upper-cased. For
// ASCII text full Unicode upper-casing only maps a-z, so this needs no copy of the name.
bool sameUpper(char nameChar, char markerChar) {
    return asciiUpper(nameChar) == markerChar;
}

bool containsUpper(std::string_view asciiName, std::string_view marker) {
    return std::search(asciiName.begin(), asciiName.end(), marker.begin(), marker.end(),
                       sameUpper) != asciiName.end();
}

bool startsWithUpper(std::string_view asciiName, std::string_view prefix) {
    return asciiName.size() >= prefix.size() &&
           std::equal(asciiName.begin(),
                      asciiName.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                      prefix.begin(), sameUpper);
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
    // Most names are short ASCII: upper-cased once into a buffer, each marker is a plain
    // substring search.
    constexpr std::size_t kBuffer = 128;
    if (name.size() <= kBuffer && isAscii(name)) {
        std::array<char, kBuffer> buffer; // NOLINT: only the name's length is written and read
        std::transform(name.begin(), name.end(), buffer.begin(), asciiUpper);
        const std::string_view upper(buffer.data(), name.size());
        return std::any_of(
            kSecretMarkers.begin(), kSecretMarkers.end(),
            [upper](std::string_view marker) { return upper.find(marker) != upper.npos; });
    }
    if (isAscii(name)) {
        return std::any_of(kSecretMarkers.begin(), kSecretMarkers.end(),
                           [name](std::string_view marker) { return containsUpper(name, marker); });
    }
    const std::string upper = fullUpper(name);
    return std::any_of(
        kSecretMarkers.begin(), kSecretMarkers.end(),
        [&upper](std::string_view marker) { return upper.find(marker) != std::string::npos; });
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
