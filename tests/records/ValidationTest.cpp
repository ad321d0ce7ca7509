#include "records/Validation.h"

#include "records/GuardError.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace korvanta {
namespace {

using Kind = GuardError::Kind;

std::string repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.append(piece);
    }
    return text;
}

VariableMetadata record(std::string name, std::string project) {
    const auto now = std::chrono::system_clock::now();
    return VariableMetadata{Uuid::random(),
                            std::move(name),
                            std::move(project),
                            EnvironmentScope::preview,
                            VariableKind::config,
                            now,
                            now};
}

// The kind of GuardError that check throws, or nothing when it accepts.
std::optional<Kind> failure(const VariableMetadata& metadata, std::string_view value) {
    try {
        Validation::check(metadata, value);
    } catch (const GuardError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(ValidationTest, ValidNameFollowsTheAsciiPattern) {
    struct Case {
        std::string name;
        bool valid;
    };
    const std::vector<Case> cases{
        {"_", true},
        {"a", true},
        {"Z", true},
        {"API_TOKEN", true},
        {"_private9", true},
        {"a1_B2", true},
        {"", false},
        {"9LIVES", false},
        {"MY-VAR", false},
        {"MY VAR", false},
        {"\xC3\x84PFEL", false}, // Ä
        {"CAF\xC3\x89", false},  // É at the end
        {"A.B", false},
        {"A$", false},
        {std::string("A\0B", 3), false},
        {"A\n", false},
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Validation::validName(c.name), c.valid) << "name: " << c.name;
    }
}

TEST(ValidationTest, CheckRejectsAnInvalidName) {
    EXPECT_EQ(failure(record("1ABC", "Shop"), "v"), Kind::invalidName);
    EXPECT_EQ(failure(record("", "Shop"), "v"), Kind::invalidName);
    EXPECT_EQ(failure(record("GOOD_NAME", "Shop"), "v"), std::nullopt);
}

TEST(ValidationTest, ProjectRules) {
    struct Case {
        const char* label;
        std::string project;
        std::optional<Kind> refusal;
    };
    const std::optional<Kind> valid;
    const Kind invalid = Kind::invalidProject;
    // Line breaks, tabs and bidirectional controls get a message of their own.
    const Kind control = Kind::controlCharacter;
    const std::string combiningE = "e\xCC\x81";                        // e + COMBINING ACUTE ACCENT
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";       // two regional indicators
    const std::string hangul = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"; // L V T jamo
    const std::vector<Case> cases{
        {"plain", "Shop", valid},
        {"empty", "", invalid},
        {"only spaces", "   ", invalid},
        {"only line breaks", "\n\r\n", control},
        {"only no-break space", "\xC2\xA0", invalid},
        {"only ideographic space", "\xE3\x80\x80\xE3\x80\x80", invalid},
        {"surrounded by spaces", "  Shop  ", valid},
        {"inner spaces", "My Shop", valid},
        {"80 letters", repeat("a", 80), valid},
        {"81 letters", repeat("a", 81), invalid},
        {"80 letters after a leading space", " " + repeat("a", 80), invalid},
        {"79 letters after a leading space", " " + repeat("a", 79), valid},
        {"tab inside", "My\tShop", control},
        {"tab at the end", "Shop\t", control},
        {"line break at the end", "Shop\n", control},
        {"delete character", "Shop\x7F", control},
        {"next line (C1 control)", "Shop\xC2\x85", control},
        {"zero width space (Cf)", "Sh\xE2\x80\x8Bop", control},
        {"byte order mark (Cf)", "\xEF\xBB\xBFShop", control},
        {"soft hyphen (Cf)", "Sh\xC2\xADop", control},
        {"non-ASCII letters",
         "Caf\xC3\xA9 \xC3\x9C"
         "ber",
         valid},
        {"80 combining sequences", repeat(combiningE, 80), valid},
        {"81 combining sequences", repeat(combiningE, 81), invalid},
        // At most 320 bytes as well: 40 flags of 8 bytes fit, 41 do not.
        {"40 flags", repeat(flag, 40), valid},
        {"41 flags", repeat(flag, 41), invalid},
        {"35 Hangul syllables of jamo", repeat(hangul, 35), valid},
        {"36 Hangul syllables of jamo", repeat(hangul, 36), invalid},
        {"one letter with 10,000 combining marks", "a" + repeat("\xCC\x81", 10000), invalid},
        {"a right-to-left override", "Shop\xE2\x80\xAE", control},
        {"80 three-byte characters", repeat("\xE2\x82\xAC", 80), valid},
        {"81 three-byte characters", repeat("\xE2\x82\xAC", 81), invalid},
        {"81 ill-formed bytes", repeat("\xFF", 81), invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(failure(record("NAME", c.project), "value"), c.refusal);
    }
}

TEST(ValidationTest, NamesAreBoundedAndControlsNamed) {
    EXPECT_EQ(failure(record(repeat("A", 255), "Shop"), "value"), std::nullopt);
    EXPECT_EQ(failure(record(repeat("A", 256), "Shop"), "value"), Kind::nameTooLong);
    EXPECT_FALSE(Validation::validName(repeat("A", 256)));
    EXPECT_EQ(failure(record("API\nKEY", "Shop"), "value"), Kind::controlCharacter);
    EXPECT_EQ(failure(record("API\xE2\x80\x8FKEY", "Shop"), "value"), Kind::controlCharacter);
}

TEST(ValidationTest, ValueRules) {
    struct Case {
        const char* label;
        std::string value;
        bool valid;
    };
    const std::string euro = "\xE2\x82\xAC";
    const std::vector<Case> cases{
        {"empty", "", true},
        {"65,536 ASCII bytes", std::string(65536, 'a'), true},
        {"65,537 ASCII bytes", std::string(65537, 'a'), false},
        {"65,535 bytes of three-byte characters", repeat(euro, 21845), true},
        {"65,538 bytes of three-byte characters", repeat(euro, 21846), false},
        {"embedded NUL", std::string("ab\0cd", 5), false},
        {"only NUL", std::string(1, '\0'), false},
        {"trailing NUL", std::string("abc\0", 4), false},
        {"line breaks and tabs", "a\nb\tc\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = failure(record("NAME", "Shop"), c.value);
        if (c.valid) {
            EXPECT_EQ(result, std::nullopt);
        } else {
            EXPECT_EQ(result, Kind::invalidValue);
        }
    }
}

TEST(ValidationTest, RulesApplyInOrderNameProjectValue) {
    const std::string badValue("\0", 1);
    EXPECT_EQ(failure(record("BAD-NAME", "   "), badValue), Kind::invalidName);
    EXPECT_EQ(failure(record("BAD-NAME", "Shop"), badValue), Kind::invalidName);
    EXPECT_EQ(failure(record("NAME", "Sh\top"), badValue), Kind::controlCharacter);
    EXPECT_EQ(failure(record("NAME", "   "), badValue), Kind::invalidProject);
    EXPECT_EQ(failure(record("NAME", "Shop"), badValue), Kind::invalidValue);
}

} // namespace
} // namespace korvanta
