#pragma once

// Character tests and trimming shared by the grammars. Internal to the parser.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvanta::parser {

// One table lookup per byte answers every "does this text contain one of these characters"
// question of the grammars; std::string_view::find_first_of would call memchr per byte.
enum ByteClass : std::uint8_t {
    shellByte = 1,       // needs a shell in an unquoted shell word: $ ` \ " '
    expansionByte = 2,   // refused inside shell double quotes: $ ` backslash
    asciiWhiteSpace = 4, // white space in the ASCII range
    nonAsciiByte = 8,    // may start a wider white-space character
    fishExpansion = 16,  // expanded by fish in an unquoted word: * ? { } ~
};

inline constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    std::array<std::uint8_t, 256> table{};
    const auto mark = [&table](std::string_view bytes, std::uint8_t byteClass) {
        for (const char c : bytes) {
            table[static_cast<unsigned char>(c)] |= byteClass;
        }
    };
    mark("$`\\\"'", shellByte);
    mark("$`\\", expansionByte);
    mark(" \t\n\v\f\r", asciiWhiteSpace);
    mark("*?{}~", fishExpansion);
    for (std::size_t byte = 0x80; byte < table.size(); ++byte) {
        table[byte] |= nonAsciiByte;
    }
    return table;
}();

inline bool hasClass(char byte, std::uint8_t classes) {
    return (kByteClasses[static_cast<unsigned char>(byte)] & classes) != 0;
}

inline std::size_t findByteOfClass(std::string_view text, std::uint8_t classes,
                                   std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (hasClass(text[i], classes)) {
            return i;
        }
    }
    return std::string_view::npos;
}

inline bool isSpaceOrTab(char byte) {
    return byte == ' ' || byte == '\t';
}

// Blanks (the space separators and the tab) removed from both ends.
std::string_view trimBlanks(std::string_view text);
// Any white space: ASCII, next line, the space separators, line and paragraph separators.
bool containsWhiteSpace(std::string_view text);
// ^[A-Za-z_][A-Za-z0-9_]*$
bool isValidName(std::string_view name);
// A NUL, "${" or "$(": text a loader would expand or can never be a value.
bool hasExpansionOrNul(std::string_view text);
// Where an unquoted value's trailing comment starts: the first run of spaces and tabs that is
// followed by "#". A "#" with no space or tab before it belongs to the value.
std::size_t commentStart(std::string_view raw);
// The first unescaped `quote` in `text` at or after `from`; inside double quotes (and with
// `backslashEscapes`) a backslash hides the character after it.
std::size_t findClosingQuote(std::string_view text, std::size_t from, char quote,
                             bool backslashEscapes);
// Whether `text` holds an odd number of `quote`, counted under findClosingQuote's rule.
bool hasOddQuoteCount(std::string_view text, char quote);
// An armour line of key material: `opening` ("-----BEGIN ") then a label and "-----"; the label.
std::string_view armourLabel(std::string_view trimmed, std::string_view opening);
// Labels of private key material ("RSA PRIVATE KEY", "PGP PRIVATE KEY BLOCK").
bool isPrivateKeyLabel(std::string_view label);

} // namespace korvanta::parser
