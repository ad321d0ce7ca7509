#include "records/Utf8.h"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

TEST(Utf8, ValidationFollowsTheWellFormedTable) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii text longer than eight", true},
        {"\xC3\xA4", true},          // ä
        {"\xE2\x80\x93", true},      // en dash
        {"\xF0\x9F\x94\x91", true},  // key emoji
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC0\xAF", false},         // overlong slash
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xFF", false},
        {"abcdefgh\x80", false},        // stray continuation after the fast path
        {"\xE2\x80", false},            // truncated
        {std::string("a\0b", 3), true}, // NUL is valid UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::isValid(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, DisplayTextReplacesEachMaximalSubpart) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xE2\x80"
         "x",
         "\uFFFDx"},
        {"\xF0\x9F\x94", "\uFFFD"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},
        {"ok \xC3\xA4", "ok \xC3\xA4"},
        {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},           // overlong: no prefix could be valid
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},           // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xF0\x9F\x94"
         "A\xF0\x9F\x94\x91",
         "\uFFFDA\U0001F511"},
        {"\x80\x80\xC3", "\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& [bytes, shown] : cases) {
        EXPECT_EQ(utf8::toDisplayText(bytes), shown) << testing::PrintToString(bytes);
        // Terminal text replaces the same way.
        EXPECT_EQ(utf8::toTerminalText(bytes), shown) << testing::PrintToString(bytes);
    }
}

TEST(Utf8, DisplayWidthCountsColumnsNotBytes) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"Atlas", 5},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", 4}, // two CJK ideographs
        {"\xEF\xBC\xA1", 2},             // FULLWIDTH LATIN CAPITAL A
        {"Cafe\xCC\x81", 4},             // e + COMBINING ACUTE ACCENT
        {"a\xCC\x81\xCC\x81", 1},
        {"\xF0\x9F\x98\x80", 2}, // an emoji
        {"a\xE2\x80\x8B"
         "b",
         2},         // ZERO WIDTH SPACE
        {"\xFF", 1}, // a stray byte
    };
    for (const auto& [text, width] : cases) {
        EXPECT_EQ(utf8::displayWidth(text), width) << text;
    }
}

TEST(Utf8, DecodesForwardAndBackward) {
    const std::string text = "a\xC3\xA4\xE2\x80\x93\xF0\x9F\x94\x91";
    std::size_t offset = 0;
    EXPECT_EQ(utf8::decode(text, offset), U'a');
    EXPECT_EQ(utf8::decode(text, offset), U'\u00E4');
    EXPECT_EQ(utf8::decode(text, offset), U'\u2013');
    EXPECT_EQ(utf8::decode(text, offset), U'\U0001F511');
    EXPECT_EQ(offset, text.size());

    std::size_t end = text.size();
    EXPECT_EQ(utf8::decodeBackward(text, end), U'\U0001F511');
    EXPECT_EQ(utf8::decodeBackward(text, end), U'\u2013');
    EXPECT_EQ(utf8::decodeBackward(text, end), U'\u00E4');
    EXPECT_EQ(utf8::decodeBackward(text, end), U'a');
    EXPECT_EQ(end, 0u);

    // A U+FFFD that the text really holds is one code point, not three stray bytes.
    const std::string replacement = "x\uFFFD";
    end = replacement.size();
    EXPECT_EQ(utf8::decodeBackward(replacement, end), utf8::kReplacement);
    EXPECT_EQ(end, 1u);

    const std::string broken = "x\x80";
    end = broken.size();
    EXPECT_EQ(utf8::decodeBackward(broken, end), utf8::kReplacement);
    EXPECT_EQ(end, 1u);
}

TEST(Utf8, AppendEncodesEveryLength) {
    std::string out;
    for (const char32_t c : {U'a', U'\u00E4', U'\u2013', U'\U0001F511'}) {
        utf8::append(out, c);
    }
    EXPECT_EQ(out, "a\xC3\xA4\xE2\x80\x93\xF0\x9F\x94\x91");
}

// What a hostile file or folder name could use to repaint a terminal or reorder a row.
TEST(Utf8, TerminalTextEscapesControlsAndInvisibleFormatting) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"plain .env", "plain .env"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"a\rb\nc\td", "a\\x0db\\x0ac\\x09d"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"del\x7f", "del\\x7f"},
        {"c1\xC2\x9B"
         "2J",
         "c1\\u009b2J"},
        {"\xE2\x80\xAEvne.", "\\u202evne."},
        {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x81\xA6\xE2\x81\xA9",
         "\\u061c\\u200e\\u200f\\u2066\\u2069"},
        {"\xE2\x80\x8B\xE2\x81\xA0\xEF\xBB\xBF", "\\u200b\\u2060\\ufeff"},
        {"\xE2\x80\x8C\xE2\x80\x8D", "\xE2\x80\x8C\xE2\x80\x8D"},
        {"bad\xFF"
         "\x1b",
         "bad\uFFFD\\x1b"},
        {"\xE2\x80\xAD\xE2\x80\xAA", "\\u202d\\u202a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::toTerminalText(c.bytes), c.shown) << testing::PrintToString(c.bytes);
    }
}

// Invisible code points beyond the obvious ones: each would let a name look like another or
// carry text a person cannot see. Each is escaped between two letters, where it would hide.
TEST(Utf8, TerminalTextEscapesEveryInvisibleClass) {
    const std::pair<std::string, std::string> cases[] = {
        {"\u3164", "\\u3164"},            // Hangul filler
        {"\u2064", "\\u2064"},            // invisible plus
        {"\u00AD", "\\u00ad"},            // soft hyphen
        {"\u180E", "\\u180e"},            // Mongolian vowel separator
        {"\U000E0041", "\\udb40\\udc41"}, // tag latin capital A
        {"\U000E0001", "\\udb40\\udc01"}, // language tag
        {"\u202E", "\\u202e"},            // right-to-left override
        {"\u2066", "\\u2066"},            // left-to-right isolate
        {"\u061C", "\\u061c"},            // Arabic letter mark
        {"\u0085", "\\u0085"},            // next line (C1)
        {"\x7F", "\\x7f"},                // DEL
        {"\x1B", "\\x1b"},                // escape
        {"\uFEFF", "\\ufeff"},            // zero width no-break space
        {"\u034F", "\\u034f"},            // combining grapheme joiner
        {"\U0001BCA0", "\\ud82f\\udca0"}, // shorthand format letter overlap
    };
    for (const auto& [hidden, escape] : cases) {
        std::size_t offset = 0;
        EXPECT_TRUE(utf8::needsEscape(utf8::decode(hidden, offset))) << escape;
        EXPECT_EQ(utf8::toTerminalText("a" + hidden + "b"), "a" + escape + "b");
    }
}

// Joiners and variation selectors build the emoji and scripts people type; they stay raw.
TEST(Utf8, TerminalTextKeepsWhatShapesEmojiAndScripts) {
    const std::string kept[] = {
        "\U0001F469\u200D\U0001F469\u200D\U0001F467", // family: ZWJ sequence
        "\U0001F3F3\uFE0F\u200D\U0001F308",           // rainbow flag: VS16 and ZWJ
        "\u2764\uFE0F",                               // red heart: VS16
        "\u2764\uFE0E",                               // text presentation: VS15
        "\u8FBB\U000E0100",                           // ideographic variation selector
        "\u1820\u180B",                               // Mongolian free variation selector
        "\u0645\u200C\u0627",                         // zero width non-joiner in Arabic
        "\u0915\u094D\u200D\u0937",                   // Devanagari half form with ZWJ
        "\U0001F600 caf\u00E9 \u6771\u4EAC \uFFFD",   // emoji, accent, CJK, a real U+FFFD
    };
    for (const auto& text : kept) {
        EXPECT_EQ(utf8::toTerminalText(text), text) << testing::PrintToString(text);
    }
}

TEST(Utf8, UnicodeEscapeUsesSurrogatePairsOutsideTheBasicPlane) {
    const std::pair<char32_t, std::string> cases[] = {
        {U'\u001B', "\\u001b"},
        {U'\uFFFF', "\\uffff"},
        {U'\U00010000', "\\ud800\\udc00"},
        {U'\U0001F600', "\\ud83d\\ude00"},
        {U'\U000E0041', "\\udb40\\udc41"},
        {U'\U0010FFFF', "\\udbff\\udfff"},
    };
    for (const auto& [codePoint, escape] : cases) {
        std::string out;
        utf8::appendUnicodeEscape(out, codePoint);
        EXPECT_EQ(out, escape);
    }
}

} // namespace
} // namespace korvanta
