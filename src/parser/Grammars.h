#pragma once

// The per-file grammars behind EnvParser::Stream. Each judges one line that starts in the
// ordinary state (no quote, key block or here-document open) and says what the line leaves
// open for the lines after it. Internal to the parser.

#include "parser/EnvParser.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::parser {

using Sink = EnvParser::Sink;

// What one line leaves open.
struct LineOutcome {
    // The line holds something other than a literal assignment.
    bool skipped = false;
    // The quote left open at the end of the line; 0 when none.
    char openQuote = 0;
    // When the word that opened the quote becomes a literal assignment once the quote closes:
    // its name, and where the value's text starts in the line. Otherwise npos.
    std::string_view openName;
    std::size_t openValueStart = std::string_view::npos;
};

inline LineOutcome skippedLine() {
    LineOutcome outcome;
    outcome.skipped = true;
    return outcome;
}

// A here-document body the line opened: the lines up to the delimiter are its text.
struct HereDocument {
    std::string delimiter;
    bool stripTabs = false;
};

// .env files as the dotenv loaders read them.
LineOutcome judgeDotenvLine(std::string_view line, std::size_t number, const Sink& sink);

// A closed multi-line dotenv value: whether `value` (between the quotes) and `rest` (the text
// after the closing quote) make a literal assignment.
bool dotenvValueCloses(std::string_view value, char quote, std::string_view rest);

// Shell start-up files; with `fish`, fish's `set` as well. Here-documents the line opens are
// appended to `hereDocuments`.
LineOutcome judgeShellLine(std::string_view line, std::size_t number, bool fish, const Sink& sink,
                           std::vector<HereDocument>& hereDocuments);

// A closed multi-line shell value; `rest` is the text after the closing quote, which is judged
// on its own by the caller when the value ends there.
bool shellValueCloses(std::string_view value, char quote, std::string_view rest, bool fish);

// Where a continuation line closes an open quote, or npos.
std::size_t findQuoteEnd(std::string_view line, char quote, Grammar grammar);

} // namespace korvanta::parser
