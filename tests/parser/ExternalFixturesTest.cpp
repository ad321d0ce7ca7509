#include "ParseResultPrinting.h"
#include "parser/EnvParser.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <string>

using korvanta::EnvParser;
using korvanta::ParseResult;

namespace {

const std::filesystem::path kExternalDir =
    std::filesystem::path(KORVANTA_FIXTURES_DIR) / "external";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the literal-only dotenv grammar makes of other parsers' test files, worked out line by
// line. Expansion ("${...}", "$(...)") and what cannot be told apart is skipped on purpose.
const std::map<std::string, ParseResult>& expectedResults() {
    static const std::string passportKey =
        "-----BEGIN PUBLIC KEY-----\n" + std::string(99, 'A') + "\\\"\n" + std::string(99, 'B') +
        "\n" + std::string(100, 'C') +
        "\nlHRucQ+Fe7L5fExgBtkNqjUCAwEAAQ==\n-----END PUBLIC KEY-----";
    static const std::map<std::string, ParseResult> results = {
        {"compose-plain.env",
         {{{"OPTION_A", "1", 1},
           {"OPTION_B", "2", 2},
           {"OPTION_C", "3", 3},
           {"OPTION_D", "4", 4},
           {"OPTION_E", "5", 5},
           {"OPTION_F", "", 6},
           {"OPTION_G", "", 7},
           {"OPTION_H", "my string", 8}},
          {}}},
        {"compose-quoted.env",
         {{{"OPTION_A", "1", 1},
           {"OPTION_B", "2", 2},
           {"OPTION_C", "", 3},
           {"OPTION_D", "\\n", 4},
           {"OPTION_E", "1", 5},
           {"OPTION_F", "2", 6},
           {"OPTION_G", "", 7},
           {"OPTION_H", "\\n", 8},
           {"OPTION_I", "echo 'asd'", 9},
           {"OPTION_J", "first line\nsecond line\nthird line\nand so on", 10},
           {"OPTION_Z", "last value", 14}},
          {}}},
        // A multi-line double-quoted value, with an escaped quote inside it.
        {"godotenv-multiline.env", {{{"PASSPORT_PUBLIC_KEY", passportKey, 1}}, {}}},
        {"godotenv-quoted.env",
         {{{"OPTION_A", "1", 1},
           {"OPTION_B", "2", 2},
           {"OPTION_C", "", 3},
           {"OPTION_D", "\\n", 4},
           {"OPTION_E", "1", 5},
           {"OPTION_F", "2", 6},
           {"OPTION_G", "", 7},
           {"OPTION_I", "echo 'asd'", 9},
           {"OPTION_J", "line 1\nline 2", 10},
           {"OPTION_L", "line 1\nline 2", 15},
           {"OPTION_M", "line one\nthis is \\\"quoted\\\"\none more line", 17}},
          // OPTION_K's second line closes its single quote at the first "'" and text follows
          // it, so the value is not listed; the third line stands alone without an equals sign.
          {12, 14}}},
        // A lone "$" is text to a dotenv loader; "${...}" is an expansion.
        {"godotenv-substitutions.env",
         {{{"OPTION_A", "1", 1}, {"OPTION_C", "$OPTION_B", 3}}, {2, 4, 5, 6}}},
        {"godotenv-windows.env", {{}, {1, 2}}},
        {"node-valid.env",
         {{{"BASIC", "basic", 1},
           {"AFTER_LINE", "after_line", 4},
           {"EMPTY", "", 5},
           {"EMPTY_SINGLE_QUOTES", "", 6},
           {"EMPTY_DOUBLE_QUOTES", "", 7},
           {"EMPTY_BACKTICKS", "", 8},
           {"SINGLE_QUOTES", "single_quotes", 9},
           {"SINGLE_QUOTES_SPACED", "    single quotes    ", 10},
           {"DOUBLE_QUOTES", "double_quotes", 11},
           {"DOUBLE_QUOTES_SPACED", "    double quotes    ", 12},
           {"DOUBLE_QUOTES_INSIDE_SINGLE", "double \"quotes\" work inside single quotes", 13},
           {"DOUBLE_QUOTES_WITH_NO_SPACE_BRACKET", "{ port: $MONGOLAB_PORT}", 14},
           {"SINGLE_QUOTES_INSIDE_DOUBLE", "single 'quotes' work inside double quotes", 15},
           {"BACKTICKS_INSIDE_SINGLE", "`backticks` work inside single quotes", 16},
           {"BACKTICKS_INSIDE_DOUBLE", "`backticks` work inside double quotes", 17},
           {"BACKTICKS", "backticks", 18},
           {"BACKTICKS_SPACED", "    backticks    ", 19},
           {"DOUBLE_QUOTES_INSIDE_BACKTICKS", "double \"quotes\" work inside backticks", 20},
           {"SINGLE_QUOTES_INSIDE_BACKTICKS", "single 'quotes' work inside backticks", 21},
           {"DOUBLE_AND_SINGLE_QUOTES_INSIDE_BACKTICKS",
            "double \"quotes\" and single 'quotes' work inside backticks", 22},
           {"EXPAND_NEWLINES", "expand\\nnew\\nlines", 23},
           {"DONT_EXPAND_UNQUOTED", "dontexpand\\nnewlines", 24},
           {"DONT_EXPAND_SQUOTED", "dontexpand\\nnewlines", 25},
           {"INLINE_COMMENTS", "inline comments", 27},
           {"INLINE_COMMENTS_SINGLE_QUOTES", "inline comments outside of #singlequotes", 28},
           {"INLINE_COMMENTS_DOUBLE_QUOTES", "inline comments outside of #doublequotes", 29},
           {"INLINE_COMMENTS_BACKTICKS", "inline comments outside of #backticks", 30},
           {"INLINE_COMMENTS_SPACE", "inline comments start with a#number sign. no space required.",
            31},
           {"EQUAL_SIGNS", "equals==", 32},
           {"RETAIN_INNER_QUOTES", "{\"foo\": \"bar\"}", 33},
           {"RETAIN_INNER_QUOTES_AS_STRING", "{\"foo\": \"bar\"}", 34},
           {"RETAIN_INNER_QUOTES_AS_BACKTICKS", "{\"foo\": \"bar's\"}", 35},
           {"TRIM_SPACE_FROM_UNQUOTED", "some spaced out string", 36},
           {"EMAIL", "therealnerdybeast@example.tld", 37},
           {"SPACED_KEY", "parsed", 38},
           {"EDGE_CASE_INLINE_COMMENTS", "VALUE1", 39},
           {"MULTI_DOUBLE_QUOTED", "THIS\nIS\nA\nMULTILINE\nSTRING", 41},
           {"MULTI_SINGLE_QUOTED", "THIS\nIS\nA\nMULTILINE\nSTRING", 47},
           {"MULTI_BACKTICKED", "THIS\nIS\nA\n\"MULTILINE'S\"\nSTRING", 53},
           {"MULTI_NOT_VALID", "THIS", 59},
           {"EXAMPLE", "ignore export", 61}},
          // The lone quote on 58 never closes: the line is skipped and the lines after it are
          // read on their own; 60 has no equals sign.
          {58, 60}}},
    };
    return results;
}

TEST(ExternalFixtures, EveryFileHasExpectedResults) {
    std::set<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(kExternalDir)) {
        if (entry.path().extension() == ".env") {
            present.insert(entry.path().filename().string());
        }
    }
    std::set<std::string> expected;
    for (const auto& [name, result] : expectedResults()) {
        expected.insert(name);
    }
    EXPECT_EQ(present, expected);
}

TEST(ExternalFixtures, ParseGivesTheLiteralOnlyReading) {
    for (const auto& [name, expected] : expectedResults()) {
        SCOPED_TRACE(name);
        const std::string text = readFile(kExternalDir / name);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(EnvParser::parse(text), expected);
    }
}

// The same files fed line by line, as the scanner does, with Windows line endings as well.
TEST(ExternalFixtures, StreamAndCrlfAgreeWithParse) {
    for (const auto& [name, expected] : expectedResults()) {
        SCOPED_TRACE(name);
        const std::string text = readFile(kExternalDir / name);

        std::string crlf;
        ParseResult streamed;
        const auto record = [&streamed](const EnvParser::Verdict& verdict) {
            if (verdict.kind == EnvParser::Verdict::Kind::skipped) {
                streamed.skippedLines.push_back(verdict.line);
            } else {
                streamed.assignments.push_back(
                    {std::string(verdict.name), std::string(verdict.value), verdict.line,
                     verdict.kind == EnvParser::Verdict::Kind::keyBlock});
            }
        };
        EnvParser::Stream stream;
        std::size_t number = 0;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            const bool lastLine = end == std::string::npos;
            end = lastLine ? text.size() : end;
            const std::string_view line(text.data() + start, end - start);
            crlf.append(line).append(lastLine ? "" : "\r\n");
            stream.feed(line, ++number, record);
            start = end + 1;
        }
        stream.finish(record);
        EXPECT_EQ(streamed, expected);
        EXPECT_EQ(EnvParser::parse(crlf), expected);
    }
}

} // namespace
