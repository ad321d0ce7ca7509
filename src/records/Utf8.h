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

} // namespace korvanta::utf8
