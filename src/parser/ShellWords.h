#pragma once

// Splitting a shell or fish line into commands and words, quotes respected. Internal to the
// parser.

#include "parser/Grammars.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace korvanta::parser {

struct Word {
    std::string_view text;
    // The quote left open at the end of the line by this word; 0 when none.
    char openQuote = 0;
};

// What one simple command holds besides its words.
struct CommandShape {
    // Where the command ends: at its ";", "&&" or "||", or the end of the line.
    std::size_t end = 0;
    // Pipes, redirections, background "&", parentheses or here-documents.
    bool compound = false;
    // A backslash at the end of the line continues the command on the next one.
    bool continued = false;
};

// Calls `visit(const Word&)` for each word of the command starting at `from`. Here-documents
// it opens are appended to `hereDocuments` when given.
class WordVisitor {
public:
    virtual ~WordVisitor() = default;
    virtual void word(const Word& word) = 0;
};
CommandShape walkCommand(std::string_view line, std::size_t from, bool fish, WordVisitor& visit,
                         std::vector<HereDocument>* hereDocuments);

// The literal value of a word part (a shell word right of its "=", a fish value word): one
// unquoted run without expansion, escapes or quotes, one single-quoted string, or one
// double-quoted string without $, back-quote or backslash. None for anything else.
std::optional<std::string_view> literalWordValue(std::string_view part, bool fish);

// `NAME=...` with an unquoted valid name; the position of the "=", or npos.
std::size_t assignmentEquals(std::string_view word);

} // namespace korvanta::parser
