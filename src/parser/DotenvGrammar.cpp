// The dotenv loaders' reading of a line: `NAME=value` with an optional `export `, where an
// unquoted value is text up to a blank and "#" (spaces, "&" or a lone "$" included) and only
// "${" and "$(" ask for an expansion that is not guessed at.

#include "parser/Grammars.h"
#include "parser/Lexical.h"

namespace korvanta::parser {
namespace {

bool isDotenvQuote(char byte) {
    return byte == '"' || byte == '\'' || byte == '`';
}

std::string_view withoutExport(std::string_view text) {
    if (text.starts_with("export ") || text.starts_with("export\t")) {
        return trimBlanks(text.substr(7));
    }
    return text;
}

bool quotedValueIsLiteral(std::string_view value, char quote) {
    return quote == '"' ? !hasExpansionOrNul(value) : value.find('\0') == std::string_view::npos;
}

bool endsAfterQuote(std::string_view rest) {
    const std::string_view trailing = trimBlanks(rest);
    return trailing.empty() || trailing.front() == '#';
}

// The value of an unquoted form. `afterEquals` is everything right of the "=", `raw` the same
// trimmed: blanks and then "#" make an empty value with a comment.
std::string_view unquotedValue(std::string_view afterEquals, std::string_view raw) {
    if (!raw.empty() && raw.front() == '#' && raw.data() != afterEquals.data()) {
        return raw.substr(0, 0);
    }
    return trimBlanks(raw.substr(0, commentStart(raw)));
}

LineOutcome judgeQuoted(std::string_view line, std::string_view beforeEquals, std::string_view name,
                        std::string_view raw, std::size_t number, const Sink& sink) {
    const char quote = raw.front();
    const std::size_t closing = findClosingQuote(raw, 1, quote, quote == '"');
    if (closing == std::string_view::npos) {
        // An equals sign inside a quoted string (a command's quoted "sha256-...=" argument)
        // opens nothing: the quote after it closes that string.
        if (hasOddQuoteCount(beforeEquals, quote)) {
            return skippedLine();
        }
        LineOutcome outcome;
        outcome.openQuote = quote;
        if (isValidName(name)) {
            outcome.openName = name;
            outcome.openValueStart = static_cast<std::size_t>(raw.data() + 1 - line.data());
        }
        return outcome;
    }
    const std::string_view value = raw.substr(1, closing - 1);
    if (isValidName(name) && raw.find('\0') == std::string_view::npos &&
        endsAfterQuote(raw.substr(closing + 1)) && quotedValueIsLiteral(value, quote)) {
        sink({EnvParser::Verdict::Kind::assignment, name, value, number});
        return {};
    }
    return skippedLine();
}

} // namespace

LineOutcome judgeDotenvLine(std::string_view line, std::size_t number, const Sink& sink) {
    std::string_view text = trimBlanks(line);
    if (text.empty() || text.front() == '#') {
        return {};
    }
    text = withoutExport(text);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return skippedLine();
    }
    const std::string_view beforeEquals = text.substr(0, equals);
    const std::string_view name = trimBlanks(beforeEquals);
    const std::string_view afterEquals = text.substr(equals + 1);
    const std::string_view raw = trimBlanks(afterEquals);
    if (!raw.empty() && isDotenvQuote(raw.front())) {
        return judgeQuoted(line, beforeEquals, name, raw, number, sink);
    }
    if (!isValidName(name) || raw.find('\0') != std::string_view::npos) {
        return skippedLine();
    }
    const std::string_view value = unquotedValue(afterEquals, raw);
    if (hasExpansionOrNul(value)) {
        return skippedLine();
    }
    sink({EnvParser::Verdict::Kind::assignment, name, value, number});
    return {};
}

bool dotenvValueCloses(std::string_view value, char quote, std::string_view rest) {
    return endsAfterQuote(rest) && quotedValueIsLiteral(value, quote);
}

} // namespace korvanta::parser
