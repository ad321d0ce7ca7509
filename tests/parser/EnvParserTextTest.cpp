#include "ParseResultPrinting.h"
#include "parser/EnvParser.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using korvanta::EnvParser;
using korvanta::Grammar;
using korvanta::ParseResult;

namespace {

std::string withBreak(std::string_view text, std::string_view lineBreak) {
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted += lineBreak;
        } else {
            converted += c;
        }
    }
    return converted;
}

TEST(EnvParserText, MultiLineValueWholeAndLineByLine) {
    EXPECT_EQ(EnvParser::parse("API_TOKEN=\"first\nmiddle\nlast\"\nNEXT=ok\n"),
              (ParseResult{{{"API_TOKEN", "first\nmiddle\nlast", 1}, {"NEXT", "ok", 4}}, {}}));

    // Fed line by line, the value is told when its quote closes, at the line it started on,
    // and the lines inside it count as nothing.
    std::vector<std::string> told;
    const auto record = [&told](const EnvParser::Verdict& verdict) {
        told.push_back(std::string(verdict.name) + "=" + std::string(verdict.value) + "@" +
                       std::to_string(verdict.line));
    };
    EnvParser::Stream stream;
    stream.feed(R"(API_TOKEN="first)", 1, record);
    stream.feed("middle", 2, record);
    EXPECT_TRUE(told.empty());
    stream.feed(R"(last")", 3, record);
    stream.feed("NEXT=ok", 4, record);
    stream.finish(record);
    EXPECT_EQ(told, (std::vector<std::string>{"API_TOKEN=first\nmiddle\nlast@1", "NEXT=ok@4"}));

    // The open quote belongs to one stream only; a copy carries it on.
    EnvParser::Stream opened;
    opened.feed("A='x", 1, record);
    EnvParser::Stream copy = opened;
    told.clear();
    EnvParser::Stream other;
    other.feed("NEXT=ok", 1, record);
    copy.feed("y'", 2, record);
    opened.feed("z'", 2, record);
    EXPECT_EQ(told, (std::vector<std::string>{"NEXT=ok@1", "A=x\ny@1", "A=x\nz@1"}));
}

TEST(EnvParserText, MultiLineValuesOfEveryQuote) {
    // Blank and comment lines inside the value are part of it.
    EXPECT_EQ(EnvParser::parse("A='x\n\n# c\nend' # note\nC=3"),
              (ParseResult{{{"A", "x\n\n# c\nend", 1}, {"C", "3", 5}}, {}}));
    EXPECT_EQ(EnvParser::parse("A=\"\nB=1\n\"\nC=2"),
              (ParseResult{{{"A", "\nB=1\n", 1}, {"C", "2", 4}}, {}}));
    EXPECT_EQ(EnvParser::parse("A=`x\ny`\nB=1"),
              (ParseResult{{{"A", "x\ny", 1}, {"B", "1", 3}}, {}}));
    // Text after the closing quote, or an expansion inside, leaves the value unlisted.
    EXPECT_EQ(EnvParser::parse("A='x\nend' B=2\nC=3"), (ParseResult{{{"C", "3", 3}}, {1}}));
    EXPECT_EQ(EnvParser::parse("A=\"x\n${HOME}\"\nC=3"), (ParseResult{{{"C", "3", 3}}, {1}}));
    // A quote that does not start the value opens nothing.
    EXPECT_EQ(EnvParser::parse("C=x\"\nD=2"), (ParseResult{{{"C", "x\"", 1}, {"D", "2", 2}}, {}}));
}

TEST(EnvParserText, EscapedDoubleQuotes) {
    // The escaped quote does not close the value; the backslash stays in it.
    EXPECT_EQ(EnvParser::parse("API_TOKEN=\"a\\\"b\"\nNEXT=ok"),
              (ParseResult{{{"API_TOKEN", "a\\\"b", 1}, {"NEXT", "ok", 2}}, {}}));
    // The only closing quote is escaped: the value opens and only an unescaped quote ends it;
    // here text follows that quote, so the value is not listed.
    EXPECT_EQ(EnvParser::parse("API_TOKEN=\"abc\\\"\nINSIDE=1\nSTILL='a\\\"b'\nend\" X=1\nNEXT=ok"),
              (ParseResult{{{"NEXT", "ok", 5}}, {1}}));
    // An escaped backslash does not hide the quote after it.
    EXPECT_EQ(EnvParser::parse("API_TOKEN=\"abc\\\\\"\nNEXT=ok"),
              (ParseResult{{{"API_TOKEN", "abc\\\\", 1}, {"NEXT", "ok", 2}}, {}}));
}

TEST(EnvParserText, SingleQuotesHaveNoEscapes) {
    EXPECT_EQ(EnvParser::parse("API_TOKEN='abc\\'\nNEXT=ok"),
              (ParseResult{{{"API_TOKEN", "abc\\", 1}, {"NEXT", "ok", 2}}, {}}));
    EXPECT_EQ(EnvParser::parse("A='x\nit\\'s\nB=1"), (ParseResult{{{"B", "1", 3}}, {1}}));
}

// A quote that never closes counts its opening line as skipped; the lines after it are judged
// one by one, so a stray quote hides nothing.
TEST(EnvParserText, UnterminatedQuoteHidesNothingAfterIt) {
    EXPECT_EQ(EnvParser::parse("KEY=1\nAPI_TOKEN='open\nNEXT=ok\n\n# comment\nLAST=1\n"),
              (ParseResult{{{"KEY", "1", 1}, {"NEXT", "ok", 3}, {"LAST", "1", 6}}, {2}}));
    EXPECT_EQ(EnvParser::parse("A='x\n"), (ParseResult{{}, {1}}));
    EXPECT_EQ(EnvParser::parse("A='x\n\n"), (ParseResult{{}, {1}}));
    // The replayed lines may open and close values of their own.
    EXPECT_EQ(EnvParser::parse("A=`x\nB=\"y\nz\"\nC=x'\nD=2"),
              (ParseResult{{{"B", "y\nz", 2}, {"C", "x'", 4}, {"D", "2", 5}}, {1}}));
    EXPECT_EQ(EnvParser::parse("export A=\"x\nB=1\nC='2", Grammar::shell),
              (ParseResult{{{"B", "1", 2}}, {1, 3}}));
}

// A quote gives up once it has gathered more than 10,000 lines or 1 MiB, and the lines are
// judged again as if it had never opened.
TEST(EnvParserText, OpenQuoteIsBounded) {
    const auto count = [](std::string_view opening, std::string_view inner, std::size_t lines) {
        std::size_t assignments = 0;
        std::vector<std::size_t> skipped;
        const auto record = [&](const EnvParser::Verdict& verdict) {
            if (verdict.kind == EnvParser::Verdict::Kind::skipped) {
                skipped.push_back(verdict.line);
            } else {
                ++assignments;
            }
        };
        EnvParser::Stream stream;
        stream.feed(opening, 1, record);
        for (std::size_t number = 2; number < lines + 2; ++number) {
            stream.feed(inner, number, record);
        }
        stream.feed("\" # closes", lines + 2, record);
        stream.finish(record);
        return std::make_pair(assignments, skipped);
    };
    EXPECT_EQ(count("A=\"x", "B=1", 9'999),
              std::make_pair(std::size_t{1}, std::vector<std::size_t>{}));
    EXPECT_EQ(count("A=\"x", "B=1", 10'000),
              (std::make_pair(std::size_t{10'000}, std::vector<std::size_t>{1, 10'002})));
    const std::string wide = "B=" + std::string(100'000, 'v');
    EXPECT_EQ(count("A=\"x", wide, 11),
              (std::make_pair(std::size_t{11}, std::vector<std::size_t>{1, 13})));
}

TEST(EnvParserText, InvalidNameStillOpensAValue) {
    EXPECT_EQ(EnvParser::parse("1API=\"abc\nNEXT=ok\nend\"\nAFTER=1"),
              (ParseResult{{{"AFTER", "1", 4}}, {1}}));
    EXPECT_EQ(EnvParser::parse("MY VAR='x\nB=1\n'\nC=2"), (ParseResult{{{"C", "2", 4}}, {1}}));
}

TEST(EnvParserText, EqualsSignInsideAQuotedArgumentOpensNothing) {
    // The bootstrap line of nix-direnv's .envrc: its first equals sign ends a quoted hash, and
    // the quote after it closes that string rather than opening a value.
    // Read as a dotenv file and as the shell file it is.
    const std::string_view envrc =
        "if ! has nix_direnv_version || ! nix_direnv_version 3.0.4; then\n"
        "  source_url \"https://raw.githubusercontent.com/nix-community/nix-direnv/"
        "3.0.4/direnvrc\" \"sha256-DzlYZ33mWF/Gs8DDeyjr8mnVmQGx7ASYqA5WlxwvBG4=\"\n"
        "fi\nuse flake\nexport DATABASE_URL=postgres://localhost/dev\nAPI_TOKEN=abc123\n";
    const ParseResult expected{
        {{"DATABASE_URL", "postgres://localhost/dev", 5}, {"API_TOKEN", "abc123", 6}},
        {1, 2, 3, 4}};
    EXPECT_EQ(EnvParser::parse(envrc), expected);
    EXPECT_EQ(EnvParser::parse(envrc, Grammar::shell), expected);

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
        // An opened value takes in the next two lines; otherwise they stand on their own.
        const ParseResult result =
            c.opens ? ParseResult{{{"AFTER", "1", 4}}, {1}}
                    : ParseResult{{{"NEXT", "ok", 2}, {"AFTER", "1", 4}}, {1, 3}};
        EXPECT_EQ(EnvParser::parse(std::string(c.line) + "\nNEXT=ok\n\"'\nAFTER=1"), result);
    }
}

TEST(EnvParserText, PrivateKeyBlocksAreReportedWhole) {
    // Base64 lines that end in "=" would read as names with empty values.
    EXPECT_EQ(EnvParser::parse("A=1\n-----BEGIN OPENSSH PRIVATE KEY-----\n"
                               "b3BlbnNzaC1rZXktdjEAAAAABG5vbmU=\nAAAA==\n\n# c\n"
                               "-----END OPENSSH PRIVATE KEY-----\nB=2\n"),
              (ParseResult{{{"A", "1", 1},
                            {"OPENSSH PRIVATE KEY",
                             "-----BEGIN OPENSSH PRIVATE KEY-----\n"
                             "b3BlbnNzaC1rZXktdjEAAAAABG5vbmU=\nAAAA==\n\n# c\n"
                             "-----END OPENSSH PRIVATE KEY-----",
                             2, true},
                            {"B", "2", 8}},
                           {}}));
    // Armour lines are recognised after trimming blanks, with CR LF endings too, in every
    // grammar.
    for (const Grammar grammar : {Grammar::dotenv, Grammar::shell, Grammar::fish}) {
        EXPECT_EQ(EnvParser::parse("\u00A0 -----BEGIN RSA PRIVATE KEY-----\t\r\nQUJD=\r\n"
                                   "  -----END RSA PRIVATE KEY----- \r\nC=3\r\n",
                                   grammar),
                  (ParseResult{{{"RSA PRIVATE KEY",
                                 "\u00A0 -----BEGIN RSA PRIVATE KEY-----\t\nQUJD=\n"
                                 "  -----END RSA PRIVATE KEY----- ",
                                 1, true},
                                {"C", "3", 4}},
                               {}}));
    }
    // An unclosed private key is still key material.
    EXPECT_EQ(
        EnvParser::parse("-----BEGIN PRIVATE KEY-----\nTUlJ=\nD=4\n"),
        (ParseResult{{{"PRIVATE KEY", "-----BEGIN PRIVATE KEY-----\nTUlJ=\nD=4", 1, true}}, {}}));
    // No value holds a NUL, not even a key's.
    EXPECT_EQ(EnvParser::parse(std::string_view("-----BEGIN PRIVATE KEY-----\nQU\0J\n"
                                                "-----END PRIVATE KEY-----\nA=1",
                                                62)),
              (ParseResult{{{"A", "1", 4}}, {1}}));
    EXPECT_EQ(
        EnvParser::parse(
            "-----BEGIN PGP PRIVATE KEY BLOCK-----\nx=\n-----END PGP PRIVATE KEY BLOCK-----"),
        (ParseResult{
            {{"PGP PRIVATE KEY BLOCK",
              "-----BEGIN PGP PRIVATE KEY BLOCK-----\nx=\n-----END PGP PRIVATE KEY BLOCK-----", 1,
              true}},
            {}}));
}

TEST(EnvParserText, OtherArmouredBlocksAreSkipped) {
    // Certificates and public keys are no secret; their lines are skipped, an unclosed block
    // to the end of the text.
    EXPECT_EQ(EnvParser::parse("-----BEGIN CERTIFICATE-----\nTUlJ=\nD=4"),
              (ParseResult{{}, {1, 2, 3}}));
    EXPECT_EQ(EnvParser::parse("-----BEGIN PUBLIC KEY-----\nTUlJ=\n-----END PUBLIC KEY-----\nD=4"),
              (ParseResult{{{"D", "4", 4}}, {1, 2, 3}}));
    // Nothing inside a block counts, not even a quote that would open a value.
    EXPECT_EQ(EnvParser::parse("-----BEGIN KEY-----\nX=\"open\n-----END KEY-----\nE=5"),
              (ParseResult{{{"E", "5", 4}}, {1, 2, 3}}));
    // Inside an open quote a BEGIN line starts no block: the key ends with the quote.
    EXPECT_EQ(
        EnvParser::parse("KEY=\"\n-----BEGIN X-----\nQUJD=\n\"\nF=6\n-----END X-----\nG=7"),
        (ParseResult{{{"KEY", "\n-----BEGIN X-----\nQUJD=\n", 1}, {"F", "6", 5}, {"G", "7", 7}},
                     {6}}));
    // Lines that only resemble armour start nothing.
    EXPECT_EQ(EnvParser::parse("-----BEGIN KEY\n# -----BEGIN KEY-----\n-----BEGIN-----\n"
                               "-----END KEY-----\nH=8"),
              (ParseResult{{{"H", "8", 5}}, {1, 3, 4}}));
}

// CR LF and a lone carriage return (which the dotenv loaders also take as a line break) give
// the same results and line numbers as line feeds.
TEST(EnvParserText, EveryLineBreakGivesTheSameResults) {
    const std::string_view text =
        "A=1\nB='multi\nline'\n\nexport C=\"3\" # c\nD=a b\n# note\nE=\n\nF=last";
    const ParseResult expected{{{"A", "1", 1},
                                {"B", "multi\nline", 2},
                                {"C", "3", 5},
                                {"D", "a b", 6},
                                {"E", "", 8},
                                {"F", "last", 10}},
                               {}};
    EXPECT_EQ(EnvParser::parse(text), expected);
    EXPECT_EQ(EnvParser::parse(withBreak(text, "\r\n")), expected);
    EXPECT_EQ(EnvParser::parse(withBreak(text, "\r")), expected);
}

TEST(EnvParserText, LoneCarriageReturnBreaksTheLine) {
    EXPECT_EQ(EnvParser::parse("API_TOKEN=abc\r"), (ParseResult{{{"API_TOKEN", "abc", 1}}, {}}));
    EXPECT_EQ(EnvParser::parse("API_TOKEN=abc\r\n"), (ParseResult{{{"API_TOKEN", "abc", 1}}, {}}));
    EXPECT_EQ(EnvParser::parse("A=1\rB=2\n"), (ParseResult{{{"A", "1", 1}, {"B", "2", 2}}, {}}));
    // CR LF is one break; a carriage return before it is one more.
    EXPECT_EQ(EnvParser::parse("A=1\r\r\nB=2"), (ParseResult{{{"A", "1", 1}, {"B", "2", 3}}, {}}));
    EXPECT_EQ(EnvParser::parse("A=1\n\rB=2", Grammar::shell),
              (ParseResult{{{"A", "1", 1}, {"B", "2", 3}}, {}}));
}

TEST(EnvParserText, LinesAreNumberedFromOne) {
    EXPECT_EQ(EnvParser::parse(""), ParseResult{});
    EXPECT_EQ(EnvParser::parse("\n"), ParseResult{});
    EXPECT_EQ(EnvParser::parse("\n\n# c\nA=1\nB"), (ParseResult{{{"A", "1", 4}}, {5}}));
}

} // namespace
