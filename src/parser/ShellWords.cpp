/*
 * Splits a shell or fish line by scanning it once from left to right, without running or expanding
 * anything. walkCommand drives the scan: it skips blanks, stops at a separator or comment, and
 * passes each stretch found by scanWord to the visitor. The helpers take and return positions in
 * the same line, so visited words are views into the caller's text and live no longer than it.
 * literalWordValue and assignmentEquals stand apart from that walk and judge text that is already
 * cut out.
 */
#include "parser/ShellWords.h"

#include "parser/Lexical.h"

namespace korvanta::parser {
namespace {

bool isOperator(char byte) {
    return byte == ';' || byte == '&' || byte == '|' || byte == '<' || byte == '>' || byte == '(' ||
           byte == ')';
}

// Only single quotes outside fish keep a backslash literal, so '\' is a complete string in a shell
// but still open in fish.
bool escapesInside(char quote, bool fish) {
    return quote != '\'' || fish;
}

// From the "$" of "$(" or "${" past the bracket that closes it, or to the end of the line.
std::size_t skipExpansion(std::string_view line, std::size_t dollar) {
    const char open = line[dollar + 1];
    const char close = open == '(' ? ')' : '}';
    // Only brackets of the opening kind are counted. In "$(a $(b))" the depth goes 1, 2, 1, 0 and
    // the result is 9, one past the last bracket.
    int depth = 0;
    for (std::size_t i = dollar + 1; i < line.size(); ++i) {
        if (line[i] == open) {
            ++depth;
        } else if (line[i] == close && --depth == 0) {
            return i + 1;
        }
    }
    return line.size();
}

// At most one of openQuote and continued is set, and either one means that the word ran to the end
// of the line.
struct WordEnd {
    std::size_t end = 0;
    char openQuote = 0;
    bool continued = false;
};

WordEnd scanWord(std::string_view line, std::size_t from, bool fish) {
    std::size_t i = from;
    while (i < line.size()) {
        const char c = line[i];
        if (isSpaceOrTab(c) || isOperator(c)) {
            break;
        }
        if (c == '\\') {
            if (i + 1 >= line.size()) {
                return {line.size(), 0, true};
            }
            // Stepping over both bytes keeps an escaped blank, operator or quote inside the word.
            i += 2;
        } else if (c == '\'' || c == '"' || c == '`') {
            const std::size_t closing = findClosingQuote(line, i + 1, c, escapesInside(c, fish));
            if (closing == std::string_view::npos) {
                return {line.size(), c};
            }
            // A closed quote does not end the word: a"b c"d is scanned as one.
            i = closing + 1;
        } else if (c == '$' && i + 1 < line.size() && (line[i + 1] == '(' || line[i + 1] == '{')) {
            i = skipExpansion(line, i);
        } else {
            ++i;
        }
    }
    return {i};
}

// A here-document's delimiter word with its quotes and backslashes removed.
std::string unquoted(std::string_view word) {
    std::string text;
    for (const char c : word) {
        if (c != '\'' && c != '"' && c != '\\') {
            text += c;
        }
    }
    return text;
}

std::size_t skipBlanks(std::string_view line, std::size_t at) {
    while (at < line.size() && isSpaceOrTab(line[at])) {
        ++at;
    }
    return at;
}

bool endsCommand(std::string_view line, std::size_t at) {
    const char c = line[at];
    const bool doubled = at + 1 < line.size() && line[at + 1] == c;
    // A single "&" or "|" gives false, so walkCommand goes on past it and marks the command
    // compound.
    return c == ';' || (c == '&' && doubled) || (c == '|' && doubled);
}

// "<<WORD", "<<-WORD" or a quoted delimiter, from the first "<"; "<<<" is a here-string.
std::size_t readHereDocument(std::string_view line, std::size_t at, bool fish,
                             std::vector<HereDocument>* hereDocuments) {
    if (at + 2 < line.size() && line[at + 2] == '<') {
        // Only the operator is consumed here; the here-string's text is then visited as an
        // ordinary word.
        return at + 3;
    }
    at += 2;
    const bool stripTabs = at < line.size() && line[at] == '-';
    at = skipBlanks(line, stripTabs ? at + 1 : at);
    const WordEnd delimiter = scanWord(line, at, fish);
    // A missing delimiter or one with an open quote records nothing, but the scan still moves past
    // it.
    if (hereDocuments != nullptr && delimiter.end > at && delimiter.openQuote == 0) {
        hereDocuments->push_back({unquoted(line.substr(at, delimiter.end - at)), stripTabs});
    }
    return delimiter.end;
}

} // namespace

CommandShape walkCommand(std::string_view line, std::size_t from, bool fish, WordVisitor& visit,
                         std::vector<HereDocument>* hereDocuments) {
    CommandShape shape;
    std::size_t at = from;
    for (;;) {
        at = skipBlanks(line, at);
        // "#" is tested only where a word could start, so a#b stays one word.
        if (at >= line.size() || line[at] == '#') {
            shape.end = line.size();
            return shape;
        }
        if (endsCommand(line, at)) {
            shape.end = at;
            return shape;
        }
        // This must precede the isOperator test, which would take each "<" singly and let the
        // delimiter be visited as a word.
        if (line[at] == '<' && at + 1 < line.size() && line[at + 1] == '<') {
            shape.compound = true;
            at = readHereDocument(line, at, fish, hereDocuments);
            continue;
        }
        if (isOperator(line[at])) {
            shape.compound = true;
            ++at;
            continue;
        }
        // The byte here is neither blank nor operator, so scanWord consumes at least one byte and
        // the loop advances.
        const WordEnd end = scanWord(line, at, fish);
        visit.word({line.substr(at, end.end - at), end.openQuote});
        shape.continued = end.continued;
        at = end.end;
    }
}

std::optional<std::string_view> literalWordValue(std::string_view part, bool fish) {
    if (part.empty()) {
        return part;
    }
    if (part.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const char quote = part.front();
    if (quote == '\'' || quote == '"') {
        const std::size_t closing = findClosingQuote(part, 1, quote, escapesInside(quote, fish));
        // For a lone quote the length wraps around, and substr cuts it down to an empty view.
        const std::string_view inner = part.substr(1, part.size() - 2);
        const bool refused = quote == '"'
                                 ? findByteOfClass(inner, expansionByte) != std::string_view::npos
                                 : fish && inner.find('\\') != std::string_view::npos;
        // The closing quote must be the last byte: 'a'b closes at 2, not 3, and is refused.
        if (closing != part.size() - 1 || refused) {
            return std::nullopt;
        }
        return inner;
    }
    const std::uint8_t refused = shellByte | asciiWhiteSpace | (fish ? fishExpansion : 0);
    if (findByteOfClass(part, refused) != std::string_view::npos) {
        return std::nullopt;
    }
    // A tilde at the start or after a colon is a home folder; braces after export expand.
    if (part.front() == '~' || part.find(":~") != std::string_view::npos ||
        part.find('{') != std::string_view::npos) {
        return std::nullopt;
    }
    if (findByteOfClass(part, nonAsciiByte) != std::string_view::npos && containsWhiteSpace(part)) {
        return std::nullopt;
    }
    return part;
}

std::size_t assignmentEquals(std::string_view word) {
    // The first "=" decides, so in A=b=c the value is b=c.
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos || !isValidName(word.substr(0, equals))) {
        return std::string_view::npos;
    }
    return equals;
}

} // namespace korvanta::parser
