/*
 * Checks how EnvParser judges single lines: as an assignment, as a skipped line, or as nothing to
 * report. Tables of LineCase go through checkLines, which runs each line through both the one-call
 * parse and the stream and compares each result with one built by expectedFor. The tables use the
 * dotenv grammar, while two tests call parse directly to set the shell grammar against it. The
 * cases cover the export prefix, quotes, comments, expansions, Unicode blanks, NUL and bytes that
 * are not UTF-8.
 */
#include "ParseResultPrinting.h"
#include "parser/EnvParser.h"

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>

using namespace std::string_view_literals;
using korvanta::EnvParser;
using korvanta::Grammar;
using korvanta::ParseResult;

namespace {

// A line of kind nothing, such as a blank one or a comment, appears in neither list of the result.
// A skipped line is reported by its number, without a name or value.
enum class Kind { nothing, assignment, skipped };

// The line is a string_view so that it can hold a NUL in the middle. Name and value matter only
// for assignments and stay empty otherwise.
struct LineCase {
    std::string_view line;
    Kind kind;
    std::string_view name = {};
    std::string_view value = {};
};

bool pointsInto(std::string_view whole, std::string_view part) {
    // The end is included, so an empty value after the last character passes: in "API_TOKEN=" it
    // starts at offset 10 and has size 0, and 10 is not beyond the length of 10.
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

ParseResult expectedFor(const LineCase& c, std::size_t number) {
    ParseResult result;
    if (c.kind == Kind::assignment) {
        result.assignments.push_back({std::string(c.name), std::string(c.value), number});
    } else if (c.kind == Kind::skipped) {
        result.skippedLines.push_back(number);
    }
    return result;
}

// Each line on its own: as a whole text, and fed to a fresh stream under an arbitrary line
// number, whose verdicts for a one-line assignment must point into the judged line (no copy).
void checkLines(std::span<const LineCase> cases, Grammar grammar = Grammar::dotenv) {
    for (const LineCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.line)));
        // As a whole text the line is the first one, hence number 1.
        EXPECT_EQ(EnvParser::parse(c.line, grammar), expectedFor(c, 1));

        ParseResult fed;
        // A new stream for each case, so no state from the line before can affect the verdict.
        EnvParser::Stream stream(grammar);
        const auto record = [&](const EnvParser::Verdict& verdict) {
            // Any number would do as long as it is not 1: it shows that the stream passes on the
            // number it was given and does not count for itself.
            EXPECT_EQ(verdict.line, 42u);
            if (verdict.kind == EnvParser::Verdict::Kind::skipped) {
                fed.skippedLines.push_back(verdict.line);
                return;
            }
            EXPECT_TRUE(pointsInto(c.line, verdict.name));
            EXPECT_TRUE(pointsInto(c.line, verdict.value));
            // The verdict holds views into the line, so the text is copied to build a result that
            // can be compared.
            fed.assignments.push_back(
                {std::string(verdict.name), std::string(verdict.value), verdict.line});
        };
        stream.feed(c.line, 42, record);
        // finish takes the callback too, so a verdict given only at the end of the input is also
        // recorded.
        stream.finish(record);
        EXPECT_EQ(fed, expectedFor(c, 42));
    }
}

TEST(EnvParserLine, WorkedExamples) {
    // After a closing quote a comment may follow even without a blank, but other text causes the
    // line to be skipped. In an unquoted value "#" needs a blank before it, so "abc#note" is kept
    // whole and "abc # note" gives "abc".
    const LineCase cases[] = {
        {"API_TOKEN=abc123", Kind::assignment, "API_TOKEN", "abc123"},
        {"export API_TOKEN=abc123", Kind::assignment, "API_TOKEN", "abc123"},
        {"API_TOKEN = abc123", Kind::assignment, "API_TOKEN", "abc123"},
        {"API_TOKEN=", Kind::assignment, "API_TOKEN", ""},
        {R"(API_TOKEN="")", Kind::assignment, "API_TOKEN", ""},
        {R"(API_TOKEN="a b c")", Kind::assignment, "API_TOKEN", "a b c"},
        {R"(API_TOKEN='a $b \c')", Kind::assignment, "API_TOKEN", R"(a $b \c)"},
        // Dotenv loaders expand only "${" and "$(" forms; a lone dollar is text.
        {R"(API_TOKEN="a $b")", Kind::assignment, "API_TOKEN", "a $b"},
        {R"(API_TOKEN="abc" # note)", Kind::assignment, "API_TOKEN", "abc"},
        {R"(API_TOKEN="abc"# note)", Kind::assignment, "API_TOKEN", "abc"},
        {R"(API_TOKEN="abc" extra)", Kind::skipped},
        {"API_TOKEN=abc # note", Kind::assignment, "API_TOKEN", "abc"},
        {"API_TOKEN=abc#note", Kind::assignment, "API_TOKEN", "abc#note"},
        {"API_TOKEN=#note", Kind::assignment, "API_TOKEN", "#note"},
        // Dotenv loaders keep the spaces of an unquoted value.
        {"API_TOKEN=a b", Kind::assignment, "API_TOKEN", "a b"},
        {"API_TOKEN=$(cat key)", Kind::skipped},
        {"API_TOKEN=a=b", Kind::assignment, "API_TOKEN", "a=b"},
        {"# API_TOKEN=abc", Kind::nothing},
        {"", Kind::nothing},
        {" \t  ", Kind::nothing},
        {"export", Kind::skipped},
        {"1API=abc", Kind::skipped},
        {"MY-API=abc", Kind::skipped},
    };
    checkLines(cases);
}

TEST(EnvParserLine, NamesAndExportPrefix) {
    // The prefix needs a space or tab after it, so "export=1" assigns to a variable called export.
    // It is removed once: "export export FOO=1" leaves "export FOO" as the name, which is invalid
    // because of its blank.
    const LineCase cases[] = {
        {"MY VAR=1", Kind::skipped},
        {"  _MY_VAR9  =1", Kind::assignment, "_MY_VAR9", "1"},
        {"   # indented comment", Kind::nothing},
        {"export    FOO=1", Kind::assignment, "FOO", "1"},
        {"export\tFOO=1", Kind::assignment, "FOO", "1"},
        {"export \t FOO=1", Kind::assignment, "FOO", "1"},
        {"exportFOO=1", Kind::assignment, "exportFOO", "1"},
        {"export=1", Kind::assignment, "export", "1"},
        // The prefix goes first, leaving nothing in front of the equals sign.
        {"export =1", Kind::skipped},
        // The comment test comes before the prefix is removed.
        {"export # FOO=1", Kind::skipped},
        {"export export FOO=1", Kind::skipped},
        {"export\u00A0FOO=1", Kind::skipped},
        {"FOO", Kind::skipped},
    };
    checkLines(cases);
}

TEST(EnvParserLine, QuotedValues) {
    // In single quotes a backslash is plain text, so the quote after it closes the value. In
    // double quotes, a\\" is an escaped backslash followed by the closing quote, so the b" after
    // it is stray text and the line is skipped. A vertical tab after the closing quote counts as
    // stray text too.
    const LineCase cases[] = {
        {R"(API_TOKEN='abc\')", Kind::assignment, "API_TOKEN", R"(abc\)"},
        {R"(API_TOKEN='a`b\c$d #e')", Kind::assignment, "API_TOKEN", R"(a`b\c$d #e)"},
        {R"(API_TOKEN='a"b')", Kind::assignment, "API_TOKEN", R"(a"b)"},
        {R"(API_TOKEN="a'b")", Kind::assignment, "API_TOKEN", "a'b"},
        {R"(API_TOKEN='a'b')", Kind::skipped},
        {R"(API_TOKEN="abc" #c "d")", Kind::assignment, "API_TOKEN", "abc"},
        // Inside double quotes a backslash escapes the next character and stays in the value.
        {R"(API_TOKEN="a`b")", Kind::assignment, "API_TOKEN", "a`b"},
        {R"(API_TOKEN="a\b")", Kind::assignment, "API_TOKEN", R"(a\b)"},
        {R"(API_TOKEN="a\"b")", Kind::assignment, "API_TOKEN", R"(a\"b)"},
        {R"(API_TOKEN="a\\b")", Kind::assignment, "API_TOKEN", R"(a\\b)"},
        {R"(API_TOKEN="a\\"b")", Kind::skipped},
        {"API_TOKEN='a\u2028b\tc'", Kind::assignment, "API_TOKEN", "a\u2028b\tc"},
        // Back-quotes quote like single quotes.
        {"API_TOKEN=`a $b \\c`", Kind::assignment, "API_TOKEN", "a $b \\c"},
        {"API_TOKEN=`abc` x", Kind::skipped},
        {"API_TOKEN=\"abc\"\v", Kind::skipped},
    };
    checkLines(cases);
}

TEST(EnvParserLine, UnquotedValuesAndComments) {
    // In "#x # c" the first "#" directly follows the equals sign and belongs to the value, while
    // the second follows a space and starts the comment. Quotes inside an unquoted value are
    // ordinary text, as in it's "x".
    const LineCase cases[] = {
        {"API_TOKEN=abc\t#note", Kind::assignment, "API_TOKEN", "abc"},
        {"API_TOKEN=abc \t #note # more", Kind::assignment, "API_TOKEN", "abc"},
        {"API_TOKEN=a#b #c", Kind::assignment, "API_TOKEN", "a#b"},
        {"API_TOKEN=@%^*+!~{}[],.:/?-_=#", Kind::assignment, "API_TOKEN", "@%^*+!~{}[],.:/?-_=#"},
        // Only a space or a tab starts a trailing comment; other white space is text.
        {"API_TOKEN=abc\u00A0#note", Kind::assignment, "API_TOKEN", "abc\u00A0#note"},
        {"API_TOKEN=a b #c", Kind::assignment, "API_TOKEN", "a b"},
        {"API_TOKEN=abc\v", Kind::assignment, "API_TOKEN", "abc\v"},
        {"API_TOKEN=a\u2028b", Kind::assignment, "API_TOKEN", "a\u2028b"},
        {"API_TOKEN=a\u00A0b", Kind::assignment, "API_TOKEN", "a\u00A0b"},
        // Blanks and then "#" right after the equals sign: an empty value and a comment.
        {"API_TOKEN=   # comment", Kind::assignment, "API_TOKEN", ""},
        {"API_TOKEN=\t#", Kind::assignment, "API_TOKEN", ""},
        {"API_TOKEN=#x # c", Kind::assignment, "API_TOKEN", "#x"},
        {"PASSWORD=Master Password", Kind::assignment, "PASSWORD", "Master Password"},
        {"SECRET=a&b;c|d<e>f(g)h\\i $j", Kind::assignment, "SECRET", "a&b;c|d<e>f(g)h\\i $j"},
        {"SECRET=it's \"x\"", Kind::assignment, "SECRET", "it's \"x\""},
        {"SECRET=a$", Kind::assignment, "SECRET", "a$"},
        // Only the forms a loader expands are refused.
        {"API_TOKEN=${HOME}/x", Kind::skipped},
        {"API_TOKEN=a$(id)", Kind::skipped},
        {R"(API_TOKEN="a${b}")", Kind::skipped},
        {R"x(API_TOKEN="$(id)")x", Kind::skipped},
        {"API_TOKEN='${b}'", Kind::assignment, "API_TOKEN", "${b}"},
    };
    checkLines(cases);
}

// A dotenv value keeps what a shell would act on; a shell word with them is not literal.
TEST(EnvParserLine, ShellCharactersAreTextOnlyInDotenvValues) {
    for (const char special : "$`\\;|&<>()\"'"sv) {
        const std::string line = std::string("API_TOKEN=a") + special + "b";
        SCOPED_TRACE(line);
        // "API_TOKEN=" is 10 characters long, so substr(10) is the whole value, for example "a;b".
        // The dollar is followed by "b" here, which makes it a lone dollar and not an expansion.
        EXPECT_EQ(EnvParser::parse(line), (ParseResult{{{"API_TOKEN", line.substr(10), 1}}, {}}));
    }
    // A shorter list than above: it holds the characters for which the shell grammar must skip the
    // line. The others, such as ";" and "|", are not checked for that grammar here.
    for (const char special : "$`\\\"'"sv) {
        const std::string line = std::string("API_TOKEN=a") + special + "b";
        SCOPED_TRACE(line);
        EXPECT_EQ(EnvParser::parse(line, Grammar::shell), (ParseResult{{}, {1}}));
    }
}

TEST(EnvParserLine, ShellDoubleQuotesRejectWhatSingleQuotesKeep) {
    for (const char special : R"($`\)"sv) {
        const std::string inner = std::string("a") + special + "b";
        SCOPED_TRACE(inner);
        EXPECT_EQ(EnvParser::parse("API_TOKEN=\"" + inner + "\"\nNEXT=1", Grammar::shell),
                  (ParseResult{{{"NEXT", "1", 2}}, {1}}));
        EXPECT_EQ(EnvParser::parse("API_TOKEN='" + inner + "'", Grammar::shell),
                  (ParseResult{{{"API_TOKEN", inner, 1}}, {}}));
    }
}

TEST(EnvParserLine, UnicodeBlanksAreTrimmed) {
    // Blanks are removed around the name, around the value and before the export prefix, and one
    // after a closing quote may lead into a comment. A line made up of blanks alone counts as
    // empty, not as skipped.
    const LineCase cases[] = {
        {"\u00A0\u3000\t\u2003", Kind::nothing},
        {"\u3000# comment", Kind::nothing},
        {"\u00A0API_TOKEN\u2003=\u3000abc\u202F", Kind::assignment, "API_TOKEN", "abc"},
        {"\u1680\u205Fexport API_TOKEN=abc\u200A", Kind::assignment, "API_TOKEN", "abc"},
        {"API_TOKEN=\"abc\"\u3000# note", Kind::assignment, "API_TOKEN", "abc"},
        {"API_TOKEN=\u3000'a b'\u00A0", Kind::assignment, "API_TOKEN", "a b"},
        // Line and paragraph separators are white space but not blanks.
        {"API_TOKEN=abc\u2028", Kind::assignment, "API_TOKEN", "abc\u2028"},
        {"\u2028API_TOKEN=abc", Kind::skipped},
    };
    checkLines(cases);
}

TEST(EnvParserLine, NulCharacterNeverYieldsAValue) {
    // The sv suffix is needed because a view made from a plain literal ends at the first NUL: the
    // first case would shrink to "API_TOKEN=ab" and be a valid assignment. A NUL inside a trailing
    // comment also causes the whole line to be skipped.
    const LineCase cases[] = {
        {"API_TOKEN=ab\0c"sv, Kind::skipped},
        {"API_TOKEN='ab\0c'"sv, Kind::skipped},
        {"API_TOKEN=\"ab\0c\""sv, Kind::skipped},
        {"API_TOKEN=abc #\0"sv, Kind::skipped},
        {"API_TOKEN=\"abc\" #\0"sv, Kind::skipped},
        {"API\0=1"sv, Kind::skipped},
        {"\0"sv, Kind::skipped},
    };
    checkLines(cases);
}

// Bytes that are not UTF-8 count as ordinary characters: never blanks, never white space.
TEST(EnvParserLine, UndecodableBytesAreOrdinaryCharacters) {
    // The bytes E2 80 80 together form a Unicode blank and are trimmed, while E2 80 alone is kept
    // as text. A lone A0 is not the no-break space, which is C2 A0 in UTF-8. The literal before
    // "API=1" is split because a hex escape takes in every hex digit that follows, and "A" is one.
    const LineCase cases[] = {
        {"API_TOKEN=\xFF\xFE", Kind::assignment, "API_TOKEN", "\xFF\xFE"},
        {"API_TOKEN=abc\xE2\x80", Kind::assignment, "API_TOKEN", "abc\xE2\x80"},
        {"API_TOKEN=abc\xE2\x80\x80", Kind::assignment, "API_TOKEN", "abc"},
        {"API_TOKEN=\x80\xE2\x80\x80", Kind::assignment, "API_TOKEN", "\x80"},
        {"API_TOKEN=\xC2"
         "\xC2\xA0",
         Kind::assignment, "API_TOKEN", "\xC2"},
        {"\xE2\x80"
         "API=1",
         Kind::skipped},
        {"\xA0", Kind::skipped},
    };
    checkLines(cases);
}

} // namespace
