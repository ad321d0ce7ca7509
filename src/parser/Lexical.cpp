/*
 * Supplies the text tests the line grammars are built on: trimming, white space and name checks,
 * and searches for quotes, comments and armour labels. The functions keep no state and allocate
 * nothing; those that return text return a view into the caller's buffer, so it lives only as long
 * as that buffer. ASCII bytes are judged directly, and only bytes from 0x80 up go through the
 * UTF-8 decoder and the range tables.
 */
#include "parser/Lexical.h"

#include "records/Utf8.h"

namespace korvanta::parser {
namespace {

// Both ends are inclusive, so a single code point has `first` equal to `last`.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Non-ASCII blanks: the space separators (general category Zs) above U+007F.
constexpr std::array<CodePointRange, 6> kWideBlanks{{
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

// Non-ASCII white space: the wide blanks plus next line and the line and paragraph separators.
constexpr std::array<CodePointRange, 8> kWideWhiteSpace{{
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

template <std::size_t N>
bool inRanges(const std::array<CodePointRange, N>& ranges, char32_t codePoint) {
    for (const CodePointRange& range : ranges) {
        if (codePoint >= range.first && codePoint <= range.last) {
            return true;
        }
    }
    return false;
}

bool isAscii(char byte) {
    return static_cast<unsigned char>(byte) < 0x80;
}

bool isAsciiLetter(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// Undecodable bytes come back as U+FFFD, which is neither a blank nor white space, so they
// count as ordinary characters.
bool isWideBlank(char32_t codePoint) {
    return inRanges(kWideBlanks, codePoint);
}

std::size_t trimmedStart(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        if (isAscii(text[begin])) {
            if (!isSpaceOrTab(text[begin])) {
                break;
            }
            ++begin;
            continue;
        }
        // Decoding moves `next` past the character; `begin` follows only if it was a blank, so a
        // kept character stays whole.
        std::size_t next = begin;
        if (!isWideBlank(utf8::decode(text, next))) {
            break;
        }
        begin = next;
    }
    return begin;
}

std::size_t trimmedEnd(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Testing the last byte alone is enough, since in UTF-8 a byte below 0x80 is never part of
        // a longer character.
        if (isAscii(text[end - 1])) {
            if (!isSpaceOrTab(text[end - 1])) {
                break;
            }
            --end;
            continue;
        }
        std::size_t previous = end;
        if (!isWideBlank(utf8::decodeBackward(text, previous))) {
            break;
        }
        end = previous;
    }
    return end;
}

} // namespace

// The end is measured after the prefix is gone, so it counts from the new start; text of blanks
// alone gives an empty view. judgeShellLine subtracts data pointers to recover offsets, so the
// result must keep pointing into `text`.
std::string_view trimBlanks(std::string_view text) {
    text.remove_prefix(trimmedStart(text));
    return text.substr(0, trimmedEnd(text));
}

bool containsWhiteSpace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (isAscii(text[i])) {
            if (hasClass(text[i], asciiWhiteSpace)) {
                return true;
            }
            ++i;
            continue;
        }
        // The decoder advances `i` itself, so this branch has no increment.
        if (inRanges(kWideWhiteSpace, utf8::decode(text, i))) {
            return true;
        }
    }
    return false;
}

bool isValidName(std::string_view name) {
    if (name.empty() || !(isAsciiLetter(name.front()) || name.front() == '_')) {
        return false;
    }
    for (const char byte : name) {
        if (!(isAsciiLetter(byte) || (byte >= '0' && byte <= '9') || byte == '_')) {
            return false;
        }
    }
    return true;
}

bool hasExpansionOrNul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return true;
    }
    // Moving on by one byte catches "$$(", where the second "$" opens the expansion. A plain
    // "$HOME" passes.
    for (std::size_t i = text.find('$'); i != std::string_view::npos; i = text.find('$', i + 1)) {
        if (i + 1 < text.size() && (text[i + 1] == '{' || text[i + 1] == '(')) {
            return true;
        }
    }
    return false;
}

// For "a#b  # c" the "#" at 1 follows a letter and is passed over; the one at 5 follows blanks,
// and stepping back over them gives 3. A "#" at index 0 starts no comment here, and without a
// comment the result is the full length.
std::size_t commentStart(std::string_view raw) {
    std::size_t hash = raw.find('#');
    while (hash != std::string_view::npos) {
        if (hash > 0 && isSpaceOrTab(raw[hash - 1])) {
            std::size_t start = hash - 1;
            while (start > 0 && isSpaceOrTab(raw[start - 1])) {
                --start;
            }
            return start;
        }
        hash = raw.find('#', hash + 1);
    }
    return raw.size();
}

std::size_t findClosingQuote(std::string_view text, std::size_t from, char quote,
                             bool backslashEscapes) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (backslashEscapes && text[i] == '\\') {
            // A backslash as the last byte moves `i` past the end, so the quote counts as
            // unclosed.
            ++i;
        } else if (text[i] == quote) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool hasOddQuoteCount(std::string_view text, char quote) {
    bool odd = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only double quotes honour backslashes: "a\"b counts one quote and is odd, while 'a\'
        // counts two and is even.
        if (quote == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            odd = !odd;
        }
    }
    return odd;
}

std::string_view armourLabel(std::string_view trimmed, std::string_view opening) {
    constexpr std::string_view dashes = "-----";
    // The size test keeps opening and closing dashes from sharing characters: with `opening`
    // "-----", the text "-----" passes both other tests, and the length below would wrap around.
    // An empty label looks the same as no match.
    if (!trimmed.starts_with(opening) || !trimmed.ends_with(dashes) ||
        trimmed.size() < opening.size() + dashes.size()) {
        return {};
    }
    return trimmed.substr(opening.size(), trimmed.size() - opening.size() - dashes.size());
}

bool isPrivateKeyLabel(std::string_view label) {
    // The PGP label ends in "BLOCK", so the suffix test misses it and it is compared whole.
    return label.ends_with("PRIVATE KEY") || label == "PGP PRIVATE KEY BLOCK";
}

} // namespace korvanta::parser
