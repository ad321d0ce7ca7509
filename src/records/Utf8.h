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

// Like toDisplayText, and safe to print on a terminal or show in a label: every code point
// needsEscape() names is written as a visible escape, so a name can neither move the cursor nor
// reorder, hide or smuggle text around it. An ASCII control is written "\x" and two lower-case
// hexadecimal digits ("\x1b", "\x0a"); any other code point as appendUnicodeEscape writes it
// ("\u202e", "\udb40\udc41" for the tag U+E0041). Callers that lay out lines add their own
// line feeds.
std::string toTerminalText(std::string_view bytes);

// Columns the text takes on a terminal, as wcwidth counts them with ICU's character data:
// East Asian wide and fullwidth characters and emoji take two, combining marks, format
// characters and zero-width joiners none, everything else one. Bytes that are not UTF-8 count
// one each. Meant for terminal text (toTerminalText), which holds no controls.
std::size_t displayWidth(std::string_view text);

// True when the code point is one toTerminalText escapes, by ICU's character properties: the
// controls (C0 with line feed and tab, DEL, C1), the bidirectional controls, and the default
// ignorable code points (soft hyphen, zero-width spaces, fillers, invisible operators, tags),
// except the joiners U+200C and U+200D and the variation selectors, which shape scripts and
// emoji and stay as they are.
bool needsEscape(char32_t codePoint) noexcept;

// Appends the JSON escape of a code point: "\u" and four lower-case hexadecimal digits, and
// outside the Basic Multilingual Plane its UTF-16 surrogate pair in that form ("\ud83d\ude00"
// for U+1F600), so that a JSON reader reads the code point back. Terminal text uses the same.
void appendUnicodeEscape(std::string& out, char32_t codePoint);

} // namespace korvanta::utf8
