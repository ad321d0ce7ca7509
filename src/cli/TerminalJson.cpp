#include "cli/TerminalJson.h"

#include "records/Utf8.h"

namespace korvanta::cli {

std::string terminalJson(std::string_view json) {
    std::string text;
    text.reserve(json.size());
    std::size_t offset = 0;
    while (offset < json.size()) {
        const std::size_t start = offset;
        const char32_t codePoint = utf8::decode(json, offset);
        // Line feeds, tabs and the like outside strings are the encoder's layout; inside
        // strings the encoder has escaped them already.
        if (codePoint >= 0x20 && utf8::needsEscape(codePoint)) {
            utf8::appendUnicodeEscape(text, codePoint);
        } else {
            text.append(json.substr(start, offset - start));
        }
    }
    return text;
}

} // namespace korvanta::cli
