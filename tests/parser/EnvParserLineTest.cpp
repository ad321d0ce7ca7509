#include "ParseResultPrinting.h"
#include "parser/EnvParser.h"

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>

using namespace std::string_view_literals;
using korvanta::EnvParser;
using korvanta::ParseResult;
using Kind = korvanta::EnvParser::Verdict::Kind;

namespace {

struct LineCase {
    std::string_view line;
    Kind kind;
    std::string_view name = {};
    std::string_view value = {};
};

bool pointsInto(std::string_view whole, std::string_view part) {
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

// Each line on its own: as a whole text, through a fresh stream under an arbitrary line
// number, and through the copy-free verdict, which must point into the judged line.
void checkLines(std::span<const LineCase> cases) {
    for (const LineCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.line)));
        EXPECT_EQ(EnvParser::parse(c.line), expectedFor(c, 1));

        EnvParser::Stream stream;
        EXPECT_EQ(stream.consume(c.line, 42), expectedFor(c, 42));

        EnvParser::Stream fresh;
        const EnvParser::Verdict verdict = fresh.judge(c.line);
        EXPECT_EQ(verdict.kind, c.kind);
        if (c.kind == Kind::assignment) {
            EXPECT_EQ(verdict.name, c.name);
            EXPECT_EQ(verdict.value, c.value);
            EXPECT_TRUE(pointsInto(c.line, verdict.name));
            EXPECT_TRUE(pointsInto(c.line, verdict.value));
        }
    }
}

TEST(EnvParserLine, WorkedExamples) {
    const LineCase cases[] = {
        {"API_TOKEN=abc123", Kind::assignment, "API_TOKEN", "abc123"},
        {"export API_TOKEN=abc123", Kind::assignment, "API_TOKEN", "abc123"},
        {"API_TOKEN = abc123", Kind::assignment, "API_TOKEN", "abc123"},
        {"API_TOKEN=", Kind::assignment, "API_TOKEN", ""},
        {R"(API_TOKEN="")", Kind::assignment, "API_TOKEN", ""},
        {R"(API_TOKEN="a b c")", Kind::assignment, "API_TOKEN", "a b c"},
        {R"(API_TOKEN='a $b \c')", Kind::assignment, "API_TOKEN", R"(a $b \c)"},
        {R"(API_TOKEN="a $b")", Kind::skipped},
        {R"(API_TOKEN="abc" # note)", Kind::assignment, "API_TOKEN", "abc"},
        {R"(API_TOKEN="abc"# note)", Kind::assignment, "API_TOKEN", "abc"},
        {R"(API_TOKEN="abc" extra)", Kind::skipped},
        {"API_TOKEN=abc # note", Kind::assignment, "API_TOKEN", "abc"},
        {"API_TOKEN=abc#note", Kind::assignment, "API_TOKEN", "abc#note"},
        {"API_TOKEN=#note", Kind::assignment, "API_TOKEN", "#note"},
        {"API_TOKEN=a b", Kind::skipped},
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
    const LineCase cases[] = {
        {R"(API_TOKEN='abc\')", Kind::assignment, "API_TOKEN", R"(abc\)"},
        {R"(API_TOKEN='a`b\c$d #e')", Kind::assignment, "API_TOKEN", R"(a`b\c$d #e)"},
        {R"(API_TOKEN='a"b')", Kind::assignment, "API_TOKEN", R"(a"b)"},
        {R"(API_TOKEN="a'b")", Kind::assignment, "API_TOKEN", "a'b"},
        {R"(API_TOKEN='a'b')", Kind::skipped},
        {R"(API_TOKEN="abc" #c "d")", Kind::assignment, "API_TOKEN", "abc"},
        {R"(API_TOKEN="a`b")", Kind::skipped},
        {R"(API_TOKEN="a\b")", Kind::skipped},
        {R"(API_TOKEN="a\"b")", Kind::skipped},
        {R"(API_TOKEN="a\\b")", Kind::skipped},
        {"API_TOKEN='a\u2028b\tc'", Kind::assignment, "API_TOKEN", "a\u2028b\tc"},
        // The carriage return is trailing text, not a blank.
        {"API_TOKEN=\"abc\"\r", Kind::skipped},
    };
    checkLines(cases);
}

TEST(EnvParserLine, UnquotedValuesAndComments) {
    const LineCase cases[] = {
        {"API_TOKEN=abc\t#note", Kind::assignment, "API_TOKEN", "abc"},
        {"API_TOKEN=abc \t #note # more", Kind::assignment, "API_TOKEN", "abc"},
        {"API_TOKEN=a#b #c", Kind::assignment, "API_TOKEN", "a#b"},
        {"API_TOKEN=@%^*+!~{}[],.:/?-_=#", Kind::assignment, "API_TOKEN", "@%^*+!~{}[],.:/?-_=#"},
        // Only a space or a tab starts a trailing comment; the rest stays white space.
        {"API_TOKEN=abc\u00A0#note", Kind::skipped},
        {"API_TOKEN=a b #c", Kind::skipped},
        // A lone carriage return is white space but not a blank, so trimming keeps it.
        {"API_TOKEN=abc\r", Kind::skipped},
        {"API_TOKEN=abc\v", Kind::skipped},
        {"API_TOKEN=abc\f", Kind::skipped},
        {"API_TOKEN=abc\u0085", Kind::skipped},
        {"API_TOKEN=a\u2028b", Kind::skipped},
        {"API_TOKEN=abc\u2029", Kind::skipped},
        {"API_TOKEN=a\u00A0b", Kind::skipped},
        {"API_TOKEN=`cmd`", Kind::skipped},
    };
    checkLines(cases);
}

TEST(EnvParserLine, EveryShellCharacterRejectsAnUnquotedValue) {
    for (const char special : "$`\\;|&<>()\"'"sv) {
        const std::string line = std::string("API_TOKEN=a") + special + "b";
        SCOPED_TRACE(line);
        EXPECT_EQ(EnvParser::parse(line), (ParseResult{{}, {1}}));
    }
}

TEST(EnvParserLine, DoubleQuotesRejectWhatSingleQuotesKeep) {
    for (const char special : R"($`\)"sv) {
        const std::string inner = std::string("a") + special + "b";
        SCOPED_TRACE(inner);
        EXPECT_EQ(EnvParser::parse("API_TOKEN=\"" + inner + "\"\nNEXT=1"),
                  (ParseResult{{{"NEXT", "1", 2}}, {1}}));
        EXPECT_EQ(EnvParser::parse("API_TOKEN='" + inner + "'"),
                  (ParseResult{{{"API_TOKEN", inner, 1}}, {}}));
    }
}

TEST(EnvParserLine, UnicodeBlanksAreTrimmed) {
    const LineCase cases[] = {
        {"\u00A0\u3000\t\u2003", Kind::nothing},
        {"\u3000# comment", Kind::nothing},
        {"\u00A0API_TOKEN\u2003=\u3000abc\u202F", Kind::assignment, "API_TOKEN", "abc"},
        {"\u1680\u205Fexport API_TOKEN=abc\u200A", Kind::assignment, "API_TOKEN", "abc"},
        {"API_TOKEN=\"abc\"\u3000# note", Kind::assignment, "API_TOKEN", "abc"},
        {"API_TOKEN=\u3000'a b'\u00A0", Kind::assignment, "API_TOKEN", "a b"},
        // Line and paragraph separators are white space but not blanks.
        {"API_TOKEN=abc\u2028", Kind::skipped},
        {"\u2028API_TOKEN=abc", Kind::skipped},
    };
    checkLines(cases);
}

TEST(EnvParserLine, NulCharacterNeverYieldsAValue) {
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
