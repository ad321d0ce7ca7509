#include "parser/EnvParser.h"

#include "records/LineBreaks.h"
#include "records/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace korvanta {
namespace {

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

// Unquoted values that contain one of these would need a shell to mean what they say.
constexpr std::string_view kShellCharacters = "$`\\;|&<>()\"'";

// One table lookup per byte answers every "does this text contain one of these characters"
// question of the grammar; std::string_view::find_first_of would call memchr per byte.
enum ByteClass : std::uint8_t {
    shellByte = 1,       // refused in an unquoted value
    expansionByte = 2,   // refused inside double quotes: $ ` backslash
    quoteOrEscape = 4,   // ends or escapes inside double quotes: " backslash
    asciiWhiteSpace = 8, // refused in an unquoted value
    nonAsciiByte = 16,   // may start a wider white-space character
};

constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    std::array<std::uint8_t, 256> table{};
    for (const char c : kShellCharacters) {
        table[static_cast<unsigned char>(c)] |= shellByte;
    }
    for (const char c : std::string_view("$`\\")) {
        table[static_cast<unsigned char>(c)] |= expansionByte;
    }
    for (const char c : std::string_view("\"\\")) {
        table[static_cast<unsigned char>(c)] |= quoteOrEscape;
    }
    for (const char c : std::string_view(" \t\n\v\f\r")) {
        table[static_cast<unsigned char>(c)] |= asciiWhiteSpace;
    }
    for (std::size_t byte = 0x80; byte < table.size(); ++byte) {
        table[byte] |= nonAsciiByte;
    }
    return table;
}();

std::size_t findByteOfClass(std::string_view text, std::uint8_t classes, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if ((kByteClasses[static_cast<unsigned char>(text[i])] & classes) != 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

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

bool isSpaceOrTab(char byte) {
    return byte == ' ' || byte == '\t';
}

bool isAsciiWhiteSpace(char byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Undecodable bytes come back as U+FFFD, which is neither a blank nor white space, so they
// count as ordinary characters.
bool isWideBlank(char32_t codePoint) {
    return inRanges(kWideBlanks, codePoint);
}

std::string_view trimBlanks(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        if (isAscii(text[begin])) {
            if (!isSpaceOrTab(text[begin])) {
                break;
            }
            ++begin;
            continue;
        }
        std::size_t next = begin;
        if (!isWideBlank(utf8::decode(text, next))) {
            break;
        }
        begin = next;
    }
    text.remove_prefix(begin);
    std::size_t end = text.size();
    while (end > 0) {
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
    return text.substr(0, end);
}

bool containsWhiteSpace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (isAscii(text[i])) {
            if (isAsciiWhiteSpace(text[i])) {
                return true;
            }
            ++i;
            continue;
        }
        if (inRanges(kWideWhiteSpace, utf8::decode(text, i))) {
            return true;
        }
    }
    return false;
}

bool isAsciiLetter(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// ^[A-Za-z_][A-Za-z0-9_]*$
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

// Where an unquoted value's trailing comment starts: the first run of spaces and tabs that is
// followed by "#". A "#" with no space or tab before it belongs to the value.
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

bool isQuote(char byte) {
    return byte == '"' || byte == '\'';
}

// An armour line of key material: "-----BEGIN " or "-----END " followed by a label and "-----".
bool isArmourLine(std::string_view trimmed, std::string_view opening) {
    return trimmed.starts_with(opening) && trimmed.ends_with("-----");
}


} // namespace

struct EnvParser::Stream::State {
    std::optional<char> multilineQuote;
    bool insideKeyBlock = false;
};

EnvParser::Stream::Stream(Grammar) : state_(std::make_unique<State>()) {}
EnvParser::Stream::~Stream() = default;
EnvParser::Stream::Stream(const Stream& other) : state_(std::make_unique<State>(*other.state_)) {}
EnvParser::Stream& EnvParser::Stream::operator=(const Stream& other) {
    *state_ = *other.state_;
    return *this;
}
EnvParser::Stream::Stream(Stream&&) noexcept = default;
EnvParser::Stream& EnvParser::Stream::operator=(Stream&&) noexcept = default;

// Interim: the single-grammar judgement behind the stream interface.
std::optional<EnvParser::Verdict> EnvParser::Stream::judgeLine(std::string_view line) {
    std::optional<char>& multilineQuote = state_->multilineQuote;
    bool& insideKeyBlock = state_->insideKeyBlock;
    const std::optional<Verdict> skipped = Verdict{Verdict::Kind::skipped, {}, {}, 0};
    if (multilineQuote) {
        if (hasClosingQuote(line, *multilineQuote)) {
            multilineQuote.reset();
        }
        return skipped;
    }

    std::string_view text = trimBlanks(line);
    if (insideKeyBlock) {
        insideKeyBlock = !isArmourLine(text, "-----END ");
        return skipped;
    }
    if (isArmourLine(text, "-----BEGIN ")) {
        insideKeyBlock = true;
        return skipped;
    }
    if (text.empty() || text.front() == '#') {
        return std::nullopt;
    }
    if (text.starts_with("export ") || text.starts_with("export\t")) {
        text = trimBlanks(text.substr(7));
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return skipped;
    }
    const std::string_view name = trimBlanks(text.substr(0, equals));
    const std::string_view raw = trimBlanks(text.substr(equals + 1));

    // An unclosed quote swallows the following lines whether or not this line is usable, so
    // the open quote is noted before the name or the value is looked at. An equals sign that
    // stands inside a quoted string (an odd number of that quote before it, as in a command's
    // quoted "sha256-...=" argument) opens nothing: the quote after it closes that string.
    if (!raw.empty() && isQuote(raw.front()) && !hasClosingQuote(raw.substr(1), raw.front()) &&
        !hasOddQuoteCount(text.substr(0, equals), raw.front())) {
        multilineQuote = raw.front();
    }
    if (isValidName(name)) {
        if (const std::optional<std::string_view> value = literal(raw)) {
            return Verdict{Verdict::Kind::assignment, name, *value, 0};
        }
    }
    return skipped;
}

void EnvParser::Stream::feed(std::string_view line, std::size_t number, Sink sink) {
    if (auto verdict = judgeLine(line)) {
        verdict->line = number;
        sink(*verdict);
    }
}

void EnvParser::Stream::finish(Sink) {}

ParseResult EnvParser::parse(std::string_view text, Grammar grammar) {
    ParseResult totals;
    Stream stream(grammar);
    const auto record = [&totals](const Verdict& verdict) {
        if (verdict.kind == Verdict::Kind::skipped) {
            totals.skippedLines.push_back(verdict.line);
        } else {
            totals.assignments.push_back({std::string(verdict.name), std::string(verdict.value),
                                          verdict.line, verdict.kind == Verdict::Kind::keyBlock});
        }
    };
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = lines::nextBreak(text, start);
        stream.feed(text.substr(start, end == std::string_view::npos ? text.size() - start
                                                                     : end - start),
                    ++number, record);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + lines::breakLength(text, end);
    }
    stream.finish(record);
    return totals;
}

std::optional<std::string_view> EnvParser::literal(std::string_view raw) {
    if (raw.empty()) {
        return raw;
    }
    if (raw.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const char quote = raw.front();
    if (isQuote(quote)) {
        // The first matching quote closes the value: a backslash protects nothing here.
        const std::size_t closing = raw.find(quote, 1);
        if (closing == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view trailing = trimBlanks(raw.substr(closing + 1));
        if (!trailing.empty() && trailing.front() != '#') {
            return std::nullopt;
        }
        const std::string_view candidate = raw.substr(1, closing - 1);
        if (quote == '"' && findByteOfClass(candidate, expansionByte) != std::string_view::npos) {
            return std::nullopt;
        }
        return candidate;
    }
    const std::string_view candidate = raw.substr(0, commentStart(raw));
    if (findByteOfClass(candidate, shellByte | asciiWhiteSpace) != std::string_view::npos) {
        return std::nullopt;
    }
    if (findByteOfClass(candidate, nonAsciiByte) != std::string_view::npos &&
        containsWhiteSpace(candidate)) {
        return std::nullopt;
    }
    return candidate;
}

bool EnvParser::hasClosingQuote(std::string_view text, char quote) {
    if (quote != '"') {
        return text.find(quote) != std::string_view::npos;
    }
    // Inside double quotes a backslash hides the character after it, whatever it is.
    std::size_t position = findByteOfClass(text, quoteOrEscape);
    while (position != std::string_view::npos) {
        if (text[position] == '"') {
            return true;
        }
        position = findByteOfClass(text, quoteOrEscape, position + 2);
    }
    return false;
}

bool EnvParser::hasOddQuoteCount(std::string_view text, char quote) {
    if (quote != '"') {
        return std::count(text.begin(), text.end(), quote) % 2 == 1;
    }
    // The closing-quote test's rule: a backslash hides the character after it.
    bool odd = false;
    std::size_t position = findByteOfClass(text, quoteOrEscape);
    while (position != std::string_view::npos) {
        const bool isQuoteCharacter = text[position] == '"';
        odd = odd != isQuoteCharacter;
        position = findByteOfClass(text, quoteOrEscape, position + (isQuoteCharacter ? 1 : 2));
    }
    return odd;
}

} // namespace korvanta
