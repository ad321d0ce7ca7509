/*
 * Reads, checks and writes UTF-8, and prepares arbitrary bytes for display. Decoding in either
 * direction rests on one wrapper around ICU, so validation, replacement and escaping agree on
 * where a sequence ends and which ones are ill-formed. The functions keep no state: a caller walks
 * through text by passing the same offset again, and it moves at least one byte each time. The
 * text builders copy well-formed sequences as they are and rewrite only the rest, while the width
 * count works on decoded code points.
 */
#include "records/Utf8.h"

#include <cstdint>
#include <cstring>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace korvanta::utf8 {
namespace {

// The code point that starts at `offset`, or a negative number for an ill-formed sequence; either
// way `offset` moves past it. ICU's U8_NEXT follows the table of well-formed byte sequences in
// the Unicode standard (no overlong forms, surrogates or values past U+10FFFF) and steps over an
// ill-formed sequence by its maximal subpart, the longest prefix that some continuation could
// still have made well-formed, so that one U+FFFD stands for it.
UChar32 next(std::string_view bytes, std::size_t& offset) noexcept {
    // ICU's macro compares byte values, so the bytes are read as unsigned; a plain char may be
    // signed and would make lead bytes negative.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    UChar32 codePoint = 0;
    U8_NEXT(data, offset, size, codePoint);
    return codePoint;
}

// Tests eight bytes at once: a byte is ASCII when its top bit is clear, and the mask picks the top
// bit of each, whatever the byte order. The caller must ensure that eight bytes remain from
// offset. memcpy permits an unaligned start.
bool isAsciiBlock(std::string_view bytes, std::size_t offset) noexcept {
    std::uint64_t block = 0;
    std::memcpy(&block, bytes.data() + offset, sizeof block);
    return (block & 0x8080808080808080ULL) == 0;
}

} // namespace

bool isValid(std::string_view bytes) noexcept {
    std::size_t offset = 0;
    const std::size_t size = bytes.size();
    while (offset < size) {
        // Most lines are ASCII: eight bytes at a time until one is not.
        if (offset + 8 <= size && isAsciiBlock(bytes, offset)) {
            // Eight ASCII bytes are eight whole characters, so offset stays on a character
            // boundary and next() can take over from there.
            offset += 8;
            continue;
        }
        if (next(bytes, offset) < 0) {
            return false;
        }
    }
    return true;
}

char32_t decode(std::string_view bytes, std::size_t& offset) noexcept {
    const UChar32 codePoint = next(bytes, offset);
    return codePoint < 0 ? kReplacement : static_cast<char32_t>(codePoint);
}

// Needs end to be at least 1 and no more than the size. It steps back over at most three
// continuation bytes to a possible lead byte, then decodes forward to confirm it. For 61 E2 82 AC
// with end 4, start moves from 3 to 1, the decode gives U+20AC and end becomes 1.
char32_t decodeBackward(std::string_view bytes, std::size_t& end) noexcept {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && U8_IS_TRAIL(bytes[start])) {
        --start;
    }
    std::size_t probe = start;
    const UChar32 codePoint = next(bytes, probe);
    // The forward decode must stop exactly at end. For 61 80 with end 2, start reaches the letter
    // at 0, but its decode stops at 1, so the stray 80 is reported as U+FFFD and end moves to 1,
    // leaving the letter for the next call.
    if (probe == end && codePoint >= 0) {
        end = start;
        return static_cast<char32_t>(codePoint);
    }
    end -= 1;
    return kReplacement;
}

// Picks the shortest form by range, then puts six bits in each continuation byte: U+20AC gives E2
// 82 AC. The value isn't checked, so callers must pass a code point that is no surrogate and not
// above U+10FFFF.
void append(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::string toDisplayText(std::string_view bytes) {
    if (isValid(bytes)) {
        return std::string(bytes);
    }
    std::string text;
    // An ill-formed byte can grow into the three bytes of U+FFFD, so a little spare room is
    // reserved; the string still grows if that is too little.
    text.reserve(bytes.size() + 8);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t start = offset;
        if (next(bytes, offset) < 0) {
            append(text, kReplacement);
        } else {
            text.append(bytes.substr(start, offset - start));
        }
    }
    return text;
}

bool needsEscape(char32_t c) noexcept {
    if (c < 0x80) {
        return c < 0x20 || c == 0x7F;
    }
    const auto codePoint = static_cast<UChar32>(c);
    if (u_charType(codePoint) == U_CONTROL_CHAR ||
        u_hasBinaryProperty(codePoint, UCHAR_BIDI_CONTROL)) {
        return true;
    }
    // U+00AD is ignorable and in neither exempt group, so it is escaped; U+200D is ignorable too,
    // but is a join control and stays.
    return u_hasBinaryProperty(codePoint, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
           !u_hasBinaryProperty(codePoint, UCHAR_JOIN_CONTROL) &&
           !u_hasBinaryProperty(codePoint, UCHAR_VARIATION_SELECTOR);
}

void appendUnicodeEscape(std::string& out, char32_t codePoint) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto appendUnit = [&out](char32_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) {
            out.push_back(kDigits[(unit >> shift) & 0x0F]);
        }
    };
    if (codePoint < 0x10000) {
        appendUnit(codePoint);
        return;
    }
    // For U+1F600 the offset is 0xF600: its upper ten bits, 0x3D, give d83d and its lower ten,
    // 0x200, give de00.
    const char32_t offset = codePoint - 0x10000;
    appendUnit(0xD800 + (offset >> 10));
    appendUnit(0xDC00 + (offset & 0x3FF));
}

std::string toTerminalText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t start = offset;
        const UChar32 codePoint = next(bytes, offset);
        if (codePoint < 0) {
            append(text, kReplacement);
            continue;
        }
        const auto c = static_cast<char32_t>(codePoint);
        if (!needsEscape(c)) {
            text.append(bytes.substr(start, offset - start));
        } else if (c < 0x80) {
            text += "\\x";
            text.push_back(kDigits[c >> 4]);
            text.push_back(kDigits[c & 0x0F]);
        } else {
            appendUnicodeEscape(text, c);
        }
    }
    return text;
}

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto codePoint = static_cast<UChar32>(decode(text, offset));
        const auto type = u_charType(codePoint);
        // These add no column, and the test comes before the wide one because some combining
        // marks, such as U+3099, are also East Asian wide. The range from U+1160 holds Hangul
        // vowels and final consonants, which join the leading consonant before them: U+1112 U+1161
        // U+11AB counts 2 + 0 + 0.
        if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR ||
            codePoint == 0x200B || (codePoint >= 0x1160 && codePoint <= 0x11FF)) {
            continue;
        }
        const auto eastAsian = u_getIntPropertyValue(codePoint, UCHAR_EAST_ASIAN_WIDTH);
        const bool wide = eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH ||
                          u_hasBinaryProperty(codePoint, UCHAR_EMOJI_PRESENTATION);
        width += wide ? 2 : 1;
    }
    return width;
}

} // namespace korvanta::utf8
