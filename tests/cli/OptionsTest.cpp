/*
 * Runs parseOptions over tables of argument lists against one small set of declared options, and
 * checks the parsed result, the wording of each problem and the text of the option list. Accepted
 * and rejected argument lists have separate tests: the first requires that no problem is set
 * before it compares options, operands and help, the second compares the problem alone. The tests
 * share only constant data, so their order does not matter.
 */
#include "cli/Options.h"

#include <array>
#include <gtest/gtest.h>

namespace korvanta::cli {
namespace {

// The rows differ in what the tests depend on. An empty second field declares an option without a
// value, and true in the third field lets an option be given more than once.
constexpr std::array kOptions = {
    OptionSpec{"flag", "", false, "a flag"},
    OptionSpec{"value", "V", false, "takes a value\nover two lines"},
    OptionSpec{"many", "M", true, "repeatable"},
};

// Keeps the order in which the options were given. An option without a value comes out with an
// empty string, just as --value= does, so only the name tells the two apart.
std::vector<std::pair<std::string, std::string>> givenOf(const ParsedOptions& parsed) {
    std::vector<std::pair<std::string, std::string>> given;
    for (const auto& one : parsed.given) {
        given.emplace_back(one.option->name, one.value);
    }
    return given;
}

TEST(Options, BothSpellingsOperandsAndTheEndOfOptions) {
    using Given = std::vector<std::pair<std::string, std::string>>;
    using Words = std::vector<std::string>;
    struct Case {
        Words args;
        OptionPlacement placement;
        Given given;
        Words operands;
        bool help = false;
    };
    const auto anywhere = OptionPlacement::anywhere;
    const auto before = OptionPlacement::beforeOperands;
    // Placement decides what an operand does to later options. With anywhere, "a --flag - b" still
    // yields the flag. With beforeOperands the first operand ends the options, so in "--flag a
    // --flag -- b" the second --flag and the -- stay operands and no duplicate is reported.
    const std::vector<Case> cases = {
        {{"--value", "x"}, anywhere, {{"value", "x"}}, {}},
        {{"--value=x=y"}, anywhere, {{"value", "x=y"}}, {}},
        {{"--value="}, anywhere, {{"value", ""}}, {}},
        // The word after an option that takes a value is its value, whatever it looks like.
        {{"--value", "--flag"}, anywhere, {{"value", "--flag"}}, {}},
        {{"--many", "a", "--flag", "--many=b"},
         anywhere,
         {{"many", "a"}, {"flag", ""}, {"many", "b"}},
         {}},
        {{"a", "--flag", "-", "b"}, anywhere, {{"flag", ""}}, {"a", "-", "b"}},
        {{"--flag", "a", "--flag", "--", "b"}, before, {{"flag", ""}}, {"a", "--flag", "--", "b"}},
        {{"--", "--flag", "-h", "--"}, anywhere, {}, {"--flag", "-h", "--"}},
        {{"x", "-h"}, anywhere, {}, {"x"}, true},
        {{"--help", "--value", "v"}, before, {{"value", "v"}}, {}, true},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parseOptions(c.args, kOptions, c.placement);
        const std::string line = ::testing::PrintToString(c.args);
        // The message dereferences problem, which is sound because gtest evaluates it only when
        // the assertion fails, that is, when a problem is present.
        ASSERT_FALSE(parsed.problem) << line << ": " << *parsed.problem;
        EXPECT_EQ(givenOf(parsed), c.given) << line;
        EXPECT_EQ(parsed.operands, c.operands) << line;
        EXPECT_EQ(parsed.help, c.help) << line;
    }
    const ParsedOptions repeated = parseOptions(std::vector<std::string>{"--many", "a", "--many=b"},
                                                kOptions, OptionPlacement::anywhere);
    EXPECT_EQ(repeated.values("many"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(repeated.value("many"), "b");
    EXPECT_FALSE(repeated.has("value"));
    EXPECT_EQ(repeated.value("value"), std::nullopt);
}

// Only a declared option's full name is taken: a typo or an abbreviation is never read as the
// option it resembles.
TEST(Options, MistakesAreNamedAndEscaped) {
    // An unknown option is quoted whole, including its "=x", while a problem with a declared
    // option gives the name alone, so "--flag=1" does not repeat the 1.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--flg"}, "unknown option '--flg'."},
        {{"--fla"}, "unknown option '--fla'."},
        {{"--values=x"}, "unknown option '--values=x'."},
        {{"-f"}, "unknown option '-f'."},
        {{"--\x1b]0;x\x07"}, "unknown option '--\\x1b]0;x\\x07'."},
        {{"a", "--nope"}, "unknown option '--nope'."},
        {{"--flag=1"}, "option --flag takes no value."},
        {{"--value"}, "option --value needs a value."},
        {{"--flag", "--flag"}, "option --flag was given twice."},
        {{"--value", "a", "--value=b"}, "option --value was given twice."},
    };
    for (const auto& [args, problem] : cases) {
        const ParsedOptions parsed = parseOptions(args, kOptions, OptionPlacement::anywhere);
        EXPECT_EQ(parsed.problem, problem) << ::testing::PrintToString(args);
    }
}

TEST(Options, TheListAlignsDescriptionsAndIndentsTheirContinuations) {
    // Descriptions start two columns after the longest left side: for "--value V" that is 2 + 9 +
    // 2 = 13 columns, which is also the indent of the continued line.
    EXPECT_EQ(optionList(kOptions), "  --flag     a flag\n"
                                    "  --value V  takes a value\n"
                                    "             over two lines\n"
                                    "  --many M   repeatable\n");
}

} // namespace
} // namespace korvanta::cli
