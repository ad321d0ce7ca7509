#include "records/Utf8.h"

#include <cstdint>
#include <cstring>
#include <unicode/uchar.h>

namespace korvanta::utf8 {
namespace {

std::uint8_t byteAt(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

bool isContinuation(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed sequence at `i`, or 0 when it is ill-formed. Follows the table of
// well-formed byte sequences in the Unicode standard (chapter 3).
std::size_t sequenceLength(std::string_view bytes, std::size_t i) {
    const std::uint8_t lead = byteAt(bytes, i);
    const std::size_t left = bytes.size() - i;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return left >= 2 && isContinuation(byteAt(bytes, i + 1)) ? 2 : 0;
    }
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (left < length) {
        return 0;
    }
    const std::uint8_t second = byteAt(bytes, i + 1);
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (!isContinuation(byteAt(bytes, i + k))) {
            return 0;
        }
    }
    return length;
}

// How many bytes of an ill-formed sequence one U+FFFD replaces: its maximal subpart, the
// longest prefix that some continuation could still have made well-formed.
std::size_t maximalSubpart(std::string_view bytes, std::size_t i) {
    const std::uint8_t lead = byteAt(bytes, i);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    if (i + 1 >= bytes.size() || byteAt(bytes, i + 1) < low || byteAt(bytes, i + 1) > high) {
        return 1;
    }
    std::size_t k = 2;
    while (k < length && i + k < bytes.size() && isContinuation(byteAt(bytes, i + k))) {
        ++k;
    }
    return k;
}

} // namespace

bool isValid(std::string_view bytes) noexcept {
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t block;
            std::memcpy(&block, bytes.data() + i, 8);
            if ((block & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (byteAt(bytes, i) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

char32_t decode(std::string_view bytes, std::size_t& offset) noexcept {
    const std::size_t length = sequenceLength(bytes, offset);
    if (length == 0) {
        offset += maximalSubpart(bytes, offset);
        return kReplacement;
    }
    const std::uint8_t lead = byteAt(bytes, offset);
    char32_t codePoint = 0;
    switch (length) {
    case 1:
        codePoint = lead;
        break;
    case 2:
        codePoint = lead & 0x1Fu;
        break;
    case 3:
        codePoint = lead & 0x0Fu;
        break;
    default:
        codePoint = lead & 0x07u;
        break;
    }
    for (std::size_t k = 1; k < length; ++k) {
        codePoint = (codePoint << 6) | (byteAt(bytes, offset + k) & 0x3Fu);
    }
    offset += length;
    return codePoint;
}

char32_t decodeBackward(std::string_view bytes, std::size_t& end) noexcept {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && isContinuation(byteAt(bytes, start))) {
        --start;
    }
    std::size_t probe = start;
    const char32_t codePoint = decode(bytes, probe);
    if (probe == end && codePoint != kReplacement) {
        end = start;
        return codePoint;
    }
    end -= 1;
    return kReplacement;
}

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
    text.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        const char32_t codePoint = decode(bytes, i);
        if (codePoint == kReplacement && sequenceLength(bytes, start) == 0) {
            append(text, kReplacement);
        } else {
            text.append(bytes.substr(start, i - start));
        }
    }
    return text;
}

bool needsEscape(char32_t c) noexcept {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return true;
    }
    switch (c) {
    case 0x061C: // Arabic letter mark
    case 0x200B: // zero width space
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0x2060: // word joiner
    case 0xFEFF: // zero width no-break space
        return true;
    default:
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}

void appendUnicodeEscape(std::string& out, char32_t codePoint) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(kDigits[(codePoint >> shift) & 0x0F]);
    }
}

std::string toTerminalText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        const char32_t c = decode(bytes, i);
        if (c == kReplacement && sequenceLength(bytes, start) == 0) {
            append(text, kReplacement);
        } else if (c < 0x80 && needsEscape(c)) {
            text += "\\x";
            text.push_back(kDigits[c >> 4]);
            text.push_back(kDigits[c & 0x0F]);
        } else if (needsEscape(c)) {
            appendUnicodeEscape(text, c);
        } else {
            text.append(bytes.substr(start, i - start));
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
