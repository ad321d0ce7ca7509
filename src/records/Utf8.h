#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanta::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValid(std::string_view bytes) noexcept;

// Decodes the code point that starts at `offset` and advances `offset` past it. An ill-formed
// sequence yields U+FFFD and advances by the longest valid prefix (at least one byte).
char32_t decode(std::string_view bytes, std::size_t& offset) noexcept;

// Decodes the code point that ends right before `end` and moves `end` to its first byte.
// Ill-formed input yields U+FFFD and moves back by one byte.
char32_t decodeBackward(std::string_view bytes, std::size_t& end) noexcept;

void append(std::string& out, char32_t codePoint);

// Bytes that may be anything (a Linux file name) turned into text for a person or for JSON:
// every ill-formed sequence becomes U+FFFD. Never fails.
std::string toDisplayText(std::string_view bytes);

// Like toDisplayText, and safe to print on a terminal or show in a label: C0 controls (line
// feed and tab included), DEL, C1 controls, the bidirectional controls and the invisible
// U+200B, U+2060 and U+FEFF are written as visible escapes ("\x1b", "\u202e"), so a name can
// neither move the cursor nor reorder or hide the text around it. Joiners (U+200C, U+200D)
// stay, as scripts and emoji need them. Callers that lay out lines add their own line feeds.
std::string toTerminalText(std::string_view bytes);

// Columns the text takes on a terminal, as wcwidth counts them with ICU's character data:
// East Asian wide and fullwidth characters and emoji take two, combining marks, format
// characters and zero-width joiners none, everything else one. Bytes that are not UTF-8 count
// one each. Meant for terminal text (toTerminalText), which holds no controls.
std::size_t displayWidth(std::string_view text);

// True when the code point is one toTerminalText escapes.
bool needsEscape(char32_t codePoint) noexcept;

// Appends "\\u" and four lower-case hexadecimal digits: the escape of a code point in the Basic
// Multilingual Plane, as both terminal text and JSON write it. Everything needsEscape() names
// lies in that plane.
void appendUnicodeEscape(std::string& out, char32_t codePoint);

} // namespace korvanta::utf8
