/*
 * Checks how the scan command's argument parser treats the output format and baseline options,
 * without running a scan. Both tests feed a table of argument lists through one helper, which
 * fixes the working directory and the default patterns and hands back the parse result together
 * with what the parser wrote to its error stream. Accepted lists are compared field by field, and
 * refused ones by a fragment of their message.
 */
#include "cli/ScanCommand.h"

#include <gtest/gtest.h>
#include <sstream>

namespace korvanta::cli {
namespace {

std::optional<ScanArguments> parse(const std::vector<std::string>& args, std::string& errors) {
    std::ostringstream err;
    auto parsed =
        parseScanArguments(args, "/home/dev/work",
                           {ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes()}, err);
    errors = err.str();
    return parsed;
}

TEST(ScanFormatArguments, FormatsAndBaselineFilesInBothSpellings) {
    struct Case {
        std::vector<std::string> args;
        ScanFormat format;
        std::optional<std::string> baseline;
        std::optional<std::string> writeBaseline;
    };
    // Relative names resolve against the working directory: ../n.json from /home/dev/work gives
    // /home/dev/n.json, while /abs/b.json stays as typed. Naming json twice is accepted because
    // both spellings agree.
    const std::vector<Case> cases = {
        {{}, ScanFormat::table, {}, {}},
        {{"--format", "sarif"}, ScanFormat::sarif, {}, {}},
        {{"--format=json", "--json"}, ScanFormat::json, {}, {}},
        {{"--format=table"}, ScanFormat::table, {}, {}},
        {{"--baseline", "b.json", "--write-baseline=../n.json"},
         ScanFormat::table,
         "/home/dev/work/b.json",
         "/home/dev/n.json"},
        {{"--baseline=/abs/b.json"}, ScanFormat::table, "/abs/b.json", {}},
    };
    for (const auto& c : cases) {
        std::string errors;
        const auto parsed = parse(c.args, errors);
        ASSERT_TRUE(parsed) << errors;
        EXPECT_EQ(parsed->format, c.format);
        EXPECT_EQ(parsed->baseline, c.baseline);
        EXPECT_EQ(parsed->writeBaseline, c.writeBaseline);
        // No case names a folder, so the working directory has to become the single root.
        EXPECT_EQ(parsed->roots, std::vector<std::string>{"/home/dev/work"});
    }
}

TEST(ScanFormatArguments, MistakesAreUsageErrorsThatEscapeWhatWasTyped) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--format"}, "option --format needs a value."},
        {{"--format", "xml\x1b[2J"}, "unknown format 'xml\\x1b[2J'"},
        {{"--format=SARIF"}, "unknown format 'SARIF'"},
        {{"--json", "--format", "sarif"}, "choose one output format."},
        {{"--write-baseline"}, "option --write-baseline needs a value."},
        {{"--baseline="}, "option --baseline needs a file name."},
        {{"--formats=json"}, "unknown option '--formats=json'"},
        {{"--\x1b]0;x\x07"}, "unknown option '--\\x1b]0;x\\x07'"},
    };
    for (const auto& [args, message] : cases) {
        std::string errors;
        EXPECT_FALSE(parse(args, errors)) << message;
        EXPECT_NE(errors.find(message), std::string::npos) << errors;
        // The fragment search alone would miss a raw escape byte elsewhere in the message.
        EXPECT_EQ(errors.find('\x1b'), std::string::npos);
    }
}

} // namespace
} // namespace korvanta::cli
