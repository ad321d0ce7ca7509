#pragma once

#include <string>
#include <string_view>

namespace korvanta::cli {

// JSON text (valid UTF-8, as a JSON encoder writes it) made safe to print on a terminal: the
// code points a terminal would act on or that hide or reorder text (utf8::needsEscape: DEL, C1
// controls, the bidirectional controls, invisible spaces, fillers and tags) become \u escapes,
// surrogate pairs above U+FFFF, like the C0 controls JSON escapes anyway. Outside strings JSON
// holds only ASCII punctuation and layout, so every such code point stands in a string, and the
// result reads back to exactly the same values.
std::string terminalJson(std::string_view json);

} // namespace korvanta::cli
