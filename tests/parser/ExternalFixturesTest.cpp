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

// What the literal-only grammar makes of other parsers' test files, worked out line by line.
// Most of their syntax (expansion, escapes, back-quotes, unquoted spaces) is skipped on purpose.
const std::map<std::string, ParseResult>& expectedResults() {
    static const std::map<std::string, ParseResult> results = {
        {"compose-plain.env",
         {{{"OPTION_A", "1", 1},
           {"OPTION_B", "2", 2},
           {"OPTION_C", "3", 3},
           {"OPTION_D", "4", 4},
           {"OPTION_E", "5", 5},
           {"OPTION_F", "", 6},
           {"OPTION_G", "", 7}},
          {8}}},
        {"compose-quoted.env",
         {{{"OPTION_A", "1", 1},
           {"OPTION_B", "2", 2},
           {"OPTION_C", "", 3},
           {"OPTION_D", "\\n", 4},
           {"OPTION_E", "1", 5},
           {"OPTION_F", "2", 6},
           {"OPTION_G", "", 7},
           {"OPTION_I", "echo 'asd'", 9},
           {"OPTION_Z", "last value", 14}},
          {8, 10, 11, 12, 13}}},
        {"godotenv-multiline.env", {{}, {1, 2, 3, 4, 5, 6}}},
        {"godotenv-quoted.env",
         {{{"OPTION_A", "1", 1},
           {"OPTION_B", "2", 2},
           {"OPTION_C", "", 3},
           {"OPTION_D", "\\n", 4},
           {"OPTION_E", "1", 5},
           {"OPTION_F", "2", 6},
           {"OPTION_G", "", 7},
           {"OPTION_I", "echo 'asd'", 9}},
          // OPTION_K's second line closes its single quote at the first "'", so the third line
          // stands alone, has no equals sign and is skipped as well.
          {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}},
        {"godotenv-substitutions.env", {{{"OPTION_A", "1", 1}}, {2, 3, 4, 5, 6}}},
        {"godotenv-windows.env", {{}, {1, 2}}},
        {"node-valid.env",
         {{{"BASIC", "basic", 1},
           {"AFTER_LINE", "after_line", 4},
           {"EMPTY", "", 5},
           {"EMPTY_SINGLE_QUOTES", "", 6},
           {"EMPTY_DOUBLE_QUOTES", "", 7},
           {"SINGLE_QUOTES", "single_quotes", 9},
           {"SINGLE_QUOTES_SPACED", "    single quotes    ", 10},
           {"DOUBLE_QUOTES", "double_quotes", 11},
           {"DOUBLE_QUOTES_SPACED", "    double quotes    ", 12},
           {"DOUBLE_QUOTES_INSIDE_SINGLE", "double \"quotes\" work inside single quotes", 13},
           {"SINGLE_QUOTES_INSIDE_DOUBLE", "single 'quotes' work inside double quotes", 15},
           {"BACKTICKS_INSIDE_SINGLE", "`backticks` work inside single quotes", 16},
           {"DONT_EXPAND_SQUOTED", "dontexpand\\nnewlines", 25},
           {"INLINE_COMMENTS_SINGLE_QUOTES", "inline comments outside of #singlequotes", 28},
           {"INLINE_COMMENTS_DOUBLE_QUOTES", "inline comments outside of #doublequotes", 29},
           {"EQUAL_SIGNS", "equals==", 32},
           {"RETAIN_INNER_QUOTES_AS_STRING", "{\"foo\": \"bar\"}", 34},
           {"EMAIL", "therealnerdybeast@example.tld", 37},
           {"SPACED_KEY", "parsed", 38},
           {"EDGE_CASE_INLINE_COMMENTS", "VALUE1", 39}},
          // Back-quotes, "$", backslashes in double quotes and unquoted spaces up to line 36;
          // two closed multi-line values (41-45, 47-51); the back-quoted one opens nothing,
          // so its lines 53-57 are skipped one by one; the lone quote on 58 never closes.
          {8,  14, 17, 18, 19, 20, 21, 22, 23, 24, 27, 30, 31, 33, 35, 36, 41, 42, 43, 44,
           45, 47, 48, 49, 50, 51, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65}}},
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
        EnvParser::Stream stream;
        std::size_t number = 0;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            const bool lastLine = end == std::string::npos;
            end = lastLine ? text.size() : end;
            const std::string_view line(text.data() + start, end - start);
            crlf.append(line).append(lastLine ? "" : "\r\n");
            ParseResult one = stream.consume(line, ++number);
            EXPECT_LE(one.assignments.size() + one.skippedLines.size(), 1u);
            streamed.assignments.insert(streamed.assignments.end(), one.assignments.begin(),
                                        one.assignments.end());
            streamed.skippedLines.insert(streamed.skippedLines.end(), one.skippedLines.begin(),
                                         one.skippedLines.end());
            start = end + 1;
        }
        EXPECT_EQ(streamed, expected);
        EXPECT_EQ(EnvParser::parse(crlf), expected);
    }
}

} // namespace
