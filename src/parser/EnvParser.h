#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

struct ParsedAssignment {
    std::string name;
    std::string value;
    std::size_t line = 0;

    bool operator==(const ParsedAssignment&) const = default;
};

struct ParseResult {
    std::vector<ParsedAssignment> assignments;
    std::vector<std::size_t> skippedLines;

    bool operator==(const ParseResult&) const = default;
};

// The literal-only grammar of environment files and shell start-up files. Nothing is ever
// expanded or evaluated: a line that would need a shell is reported as skipped.
class EnvParser {
public:
    EnvParser() = delete;

    // What one line amounts to. `name` and `value` point into the line that was judged.
    struct Verdict {
        enum class Kind { nothing, assignment, skipped };
        Kind kind = Kind::nothing;
        std::string_view name;
        std::string_view value;
    };

    // Carries what a line leaves open for the lines after it, an unclosed multi-line quote or
    // a block of key material, from one line to the next; one stream per file.
    //
    // Key material (a PEM block between "-----BEGIN ...-----" and "-----END ...-----" lines)
    // is never parsed: a base64 line that ends in "=" would otherwise read as a variable. A
    // BEGIN line starts a block only while no quote is open; a key inside a quoted multi-line
    // value already lies inside that quote and ends with it. While a block is open nothing on
    // its lines counts, quotes included, and an unclosed block runs to the end of the text.
    class Stream {
    public:
        ParseResult consume(std::string_view line, std::size_t number);
        // The same judgement without copying: the scanner's hot path.
        Verdict judge(std::string_view line);

    private:
        std::optional<char> multilineQuote;
        bool insideKeyBlock = false;
    };

    static ParseResult parse(std::string_view text);

private:
    static std::optional<std::string_view> literal(std::string_view raw);
    static bool hasClosingQuote(std::string_view text, char quote);
    static bool hasOddQuoteCount(std::string_view text, char quote);
};

} // namespace korvanta
