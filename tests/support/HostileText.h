#pragma once

// Text an attacker can give a folder, a file or a keyring item, and the check that output
// shows none of it raw.

#include "records/Utf8.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::testing {

// Each tries to act on a terminal (escape, OSC and C1 sequences), to overwrite or split a
// line, to reorder or hide the text around it, or to carry text no one sees (tag characters,
// fillers, a soft hyphen, invisible operators); the last holds a joiner, which must pass
// unchanged.
inline const std::vector<std::string> kHostileNames = {
    "csi\x1b[31mred",
    "osc\x1b]0;owned\x07",
    "cr\roverwrite",
    "lf\nsplit",
    "tab\tcol",
    "del\x7f",
    "c1\xc2\x9b"
    "2J",
    "raw\x9b"
    "c1",
    "bidi\xe2\x80\xae"
    "txt",
    "iso\xe2\x81\xa6"
    "late",
    "zw\xe2\x80\x8b"
    "sp",
    "bom\xef\xbb\xbf",
    "wj\xe2\x81\xa0"
    "x",
    "tag\xf3\xa0\x81\x81\xf3\xa0\x81\xbf"
    "smuggled",
    "filler\xe3\x85\xa4"
    "x",
    "soft\xc2\xad"
    "hyphen",
    "mvs\xe1\xa0\x8e"
    "x",
    "invisible\xe2\x81\xa4"
    "plus",
    "joiner\xe2\x80\x8d"
    "kept",
};

// Where output holds a code point that a terminal acts on or that reorders or hides text (a
// C0 control other than the line feed, DEL, a C1 control, a bidirectional control, an
// invisible space, filler or operator, a tag) or a byte that is not UTF-8: "U+001B at byte 12".
// Nothing when it is safe.
inline std::optional<std::string> unsafeCodePoint(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const char32_t c = utf8::decode(text, offset);
        const bool invalid = c == utf8::kReplacement && text.substr(start, 3) != "\xEF\xBF\xBD";
        const bool tag = c >= 0xE0000 && c <= 0xE0FFF && !(c >= 0xE0100 && c <= 0xE01EF);
        const bool unsafe = (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) ||
                            (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
                            c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F ||
                            c == 0xFEFF || c == 0x00AD || c == 0x180E || c == 0x3164 || tag;
        if (invalid || unsafe) {
            char where[64];
            std::snprintf(where, sizeof where, "%s U+%04X at byte %zu",
                          invalid ? "invalid UTF-8, read as" : "raw", static_cast<unsigned>(c),
                          start);
            return std::string(where);
        }
    }
    return std::nullopt;
}

} // namespace korvanta::testing
