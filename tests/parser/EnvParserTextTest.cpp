#include "ParseResultPrinting.h"
#include "parser/EnvParser.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

using korvanta::EnvParser;
using korvanta::ParseResult;

namespace {

std::string withCrlf(std::string_view text) {
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted += '\r';
        }
        converted += c;
    }
    return converted;
}

TEST(EnvParserText, MultiLineExampleWholeAndLineByLine) {
    const std::vector<std::string_view> lines = {R"(API_TOKEN="first)", "middle", R"(last")",
                                                 "NEXT=ok"};
    EXPECT_EQ(EnvParser::parse("API_TOKEN=\"first\nmiddle\nlast\"\nNEXT=ok\n"),
              (ParseResult{{{"NEXT", "ok", 4}}, {1, 2, 3}}));

    EnvParser::Stream stream;
    EXPECT_EQ(stream.consume(lines[0], 1), (ParseResult{{}, {1}}));
    EXPECT_EQ(stream.consume(lines[1], 2), (ParseResult{{}, {2}}));
    EXPECT_EQ(stream.consume(lines[2], 3), (ParseResult{{}, {3}}));
    EXPECT_EQ(stream.consume(lines[3], 4), (ParseResult{{{"NEXT", "ok", 4}}, {}}));

    // The open quote belongs to one stream only.
    EnvParser::Stream other;
    EXPECT_EQ(other.consume(lines[3], 1), (ParseResult{{{"NEXT", "ok", 1}}, {}}));
}

TEST(EnvParserText, OpenQuoteSwallowsEverythingUpToTheClosingLine) {
    // Blank and comment lines inside the value are skipped too, and so is an assignment that
    // follows the closing quote on the same line.
    EXPECT_EQ(EnvParser::parse("A='x\n\n# c\nend' B=2\nC=3"),
              (ParseResult{{{"C", "3", 5}}, {1, 2, 3, 4}}));
    // A lone quote opens a value as well.
    EXPECT_EQ(EnvParser::parse("A=\"\nB=1\n\"\nC=2"), (ParseResult{{{"C", "2", 4}}, {1, 2, 3}}));
    // A back-quote never opens one, nor does a quote that does not start the value.
    EXPECT_EQ(EnvParser::parse("A=`x\nB=1\nC=x\"\nD=2"),
              (ParseResult{{{"B", "1", 2}, {"D", "2", 4}}, {1, 3}}));
}

TEST(EnvParserText, EscapedDoubleQuotes) {
    // The closing-quote test passes over the escaped quote and finds the last one, so no value
    // opens; the literal stops at the escaped quote and rejects what follows.
    EXPECT_EQ(EnvParser::parse("API_TOKEN=\"a\\\"b\"\nNEXT=ok"),
              (ParseResult{{{"NEXT", "ok", 2}}, {1}}));
    // The only closing quote is escaped: the value opens and only an unescaped quote ends it.
    EXPECT_EQ(EnvParser::parse("API_TOKEN=\"abc\\\"\nINSIDE=1\nSTILL='a\\\"b'\nend\" X=1\nNEXT=ok"),
              (ParseResult{{{"NEXT", "ok", 5}}, {1, 2, 3, 4}}));
    // An escaped backslash does not hide the quote after it.
    EXPECT_EQ(EnvParser::parse("API_TOKEN=\"abc\\\\\"\nNEXT=ok"),
              (ParseResult{{{"NEXT", "ok", 2}}, {1}}));
}

TEST(EnvParserText, SingleQuotesHaveNoEscapes) {
    EXPECT_EQ(EnvParser::parse("API_TOKEN='abc\\'\nNEXT=ok"),
              (ParseResult{{{"API_TOKEN", "abc\\", 1}, {"NEXT", "ok", 2}}, {}}));
    EXPECT_EQ(EnvParser::parse("A='x\nit\\'s\nB=1"), (ParseResult{{{"B", "1", 3}}, {1, 2}}));
}

TEST(EnvParserText, UnterminatedQuoteRunsToTheEndOfTheText) {
    EXPECT_EQ(EnvParser::parse("KEY=1\nAPI_TOKEN='open\nNEXT=ok\n\n# comment\nLAST=1\n"),
              (ParseResult{{{"KEY", "1", 1}}, {2, 3, 4, 5, 6}}));
    // The empty line after the final line feed is not a line, even inside an open quote.
    EXPECT_EQ(EnvParser::parse("A='x\n"), (ParseResult{{}, {1}}));
    EXPECT_EQ(EnvParser::parse("A='x\n\n"), (ParseResult{{}, {1, 2}}));
}

TEST(EnvParserText, InvalidNameStillOpensAValue) {
    EXPECT_EQ(EnvParser::parse("1API=\"abc\nNEXT=ok\nend\"\nAFTER=1"),
              (ParseResult{{{"AFTER", "1", 4}}, {1, 2, 3}}));
    EXPECT_EQ(EnvParser::parse("MY VAR='x\nB=1\n'\nC=2"),
              (ParseResult{{{"C", "2", 4}}, {1, 2, 3}}));
}

TEST(EnvParserText, EqualsSignInsideAQuotedArgumentOpensNothing) {
    // The bootstrap line of nix-direnv's .envrc: its first equals sign ends a quoted hash, and
    // the quote after it closes that string rather than opening a value.
    EXPECT_EQ(
        EnvParser::parse(
            "if ! has nix_direnv_version || ! nix_direnv_version 3.0.4; then\n"
            "  source_url \"https://raw.githubusercontent.com/nix-community/nix-direnv/"
            "3.0.4/direnvrc\" \"sha256-DzlYZ33mWF/Gs8DDeyjr8mnVmQGx7ASYqA5WlxwvBG4=\"\n"
            "fi\nuse flake\nexport DATABASE_URL=postgres://localhost/dev\nAPI_TOKEN=abc123\n"),
        (ParseResult{{{"DATABASE_URL", "postgres://localhost/dev", 5}, {"API_TOKEN", "abc123", 6}},
                     {1, 2, 3, 4}}));

    struct Case {
        std::string_view line;
        bool opens;
    };
    const Case cases[] = {
        {R"(run "x" "y=")", false},
        {R"(run 'x' 'y=')", false},
        {R"(run "x" y=")", true},
        // Quotes before the equals sign are counted under the closing-quote test's rule:
        // inside double quotes a backslash hides the next character, in single quotes nothing.
        {R"(echo \"a=")", true},
        {R"(echo "\\"a=")", true},
        {R"(echo "a\"b=")", false},
        {R"(echo 'a\'b=')", true},
        {R"(echo \'a=')", false},
        // Only the quote character that starts the value is counted.
        {R"(echo 'a=")", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        const ParseResult expected =
            c.opens ? ParseResult{{}, {1, 2}} : ParseResult{{{"NEXT", "ok", 2}}, {1}};
        EXPECT_EQ(EnvParser::parse(std::string(c.line) + "\nNEXT=ok"), expected);
    }
}

TEST(EnvParserText, KeyMaterialIsNeverParsed) {
    // Base64 lines that end in "=" would read as names with empty values.
    EXPECT_EQ(EnvParser::parse("A=1\n-----BEGIN OPENSSH PRIVATE KEY-----\n"
                               "b3BlbnNzaC1rZXktdjEAAAAABG5vbmU=\nAAAA==\n\n# c\n"
                               "-----END OPENSSH PRIVATE KEY-----\nB=2\n"),
              (ParseResult{{{"A", "1", 1}, {"B", "2", 8}}, {2, 3, 4, 5, 6, 7}}));
    // Armour lines are recognised after trimming blanks, with CR LF endings too.
    EXPECT_EQ(EnvParser::parse("\u00A0 -----BEGIN RSA PRIVATE KEY-----\t\r\nQUJD=\r\n"
                               "  -----END RSA PRIVATE KEY----- \r\nC=3\r\n"),
              (ParseResult{{{"C", "3", 4}}, {1, 2, 3}}));
    // An unclosed block runs to the end of the text.
    EXPECT_EQ(EnvParser::parse("-----BEGIN CERTIFICATE-----\nTUlJ=\nD=4"),
              (ParseResult{{}, {1, 2, 3}}));
    // Nothing inside a block counts, not even a quote that would open a value.
    EXPECT_EQ(EnvParser::parse("-----BEGIN KEY-----\nX=\"open\n-----END KEY-----\nE=5"),
              (ParseResult{{{"E", "5", 4}}, {1, 2, 3}}));
    // Inside an open quote a BEGIN line starts no block: the key ends with the quote.
    EXPECT_EQ(EnvParser::parse("KEY=\"\n-----BEGIN X-----\nQUJD=\n\"\nF=6\n-----END X-----\nG=7"),
              (ParseResult{{{"F", "6", 5}, {"G", "7", 7}}, {1, 2, 3, 4, 6}}));
    // Lines that only resemble armour start nothing.
    EXPECT_EQ(EnvParser::parse("-----BEGIN KEY\n# -----BEGIN KEY-----\n-----BEGIN-----\n"
                               "-----END KEY-----\nH=8"),
              (ParseResult{{{"H", "8", 5}}, {1, 3, 4}}));
}

TEST(EnvParserText, CrlfGivesTheSameResultsAndLineNumbers) {
    const std::string_view text =
        "A=1\nB='multi\nline'\n\nexport C=\"3\" # c\nD=a b\n# note\nE=\n\nF=last";
    const ParseResult expected{{{"A", "1", 1}, {"C", "3", 5}, {"E", "", 8}, {"F", "last", 10}},
                               {2, 3, 6}};
    EXPECT_EQ(EnvParser::parse(text), expected);
    EXPECT_EQ(EnvParser::parse(withCrlf(text)), expected);
}

TEST(EnvParserText, LoneCarriageReturnStaysInTheLine) {
    EXPECT_EQ(EnvParser::parse("API_TOKEN=abc\r"), (ParseResult{{}, {1}}));
    EXPECT_EQ(EnvParser::parse("API_TOKEN=abc\r\n"), (ParseResult{{{"API_TOKEN", "abc", 1}}, {}}));
    // Not a line break: the two assignments form one line.
    EXPECT_EQ(EnvParser::parse("A=1\rB=2\n"), (ParseResult{{}, {1}}));
    // Only the carriage return right before the line feed belongs to the line ending.
    EXPECT_EQ(EnvParser::parse("A=1\r\r\nB=2"), (ParseResult{{{"B", "2", 2}}, {1}}));
}

TEST(EnvParserText, LinesAreNumberedFromOne) {
    EXPECT_EQ(EnvParser::parse(""), ParseResult{});
    EXPECT_EQ(EnvParser::parse("\n"), ParseResult{});
    EXPECT_EQ(EnvParser::parse("\n\n# c\nA=1\nB"), (ParseResult{{{"A", "1", 4}}, {5}}));
}

} // namespace
