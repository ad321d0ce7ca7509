#include "cli/JsonWriter.h"

#include "records/Utf8.h"

#include <ostream>

namespace korvanta::cli {
namespace {

void writeEscaped(std::ostream& out, std::string_view text) {
    std::string encoded;
    for (std::size_t offset = 0; offset < text.size();) {
        const char32_t codePoint = utf8::decode(text, offset);
        switch (codePoint) {
        case U'"':
            out << "\\\"";
            break;
        case U'\\':
            out << "\\\\";
            break;
        case U'\n':
            out << "\\n";
            break;
        case U'\t':
            out << "\\t";
            break;
        default:
            // Controls, and what would hide or reorder text on a terminal, as \u escapes: all
            // of them lie in the Basic Multilingual Plane.
            encoded.clear();
            if (utf8::needsEscape(codePoint)) {
                utf8::appendUnicodeEscape(encoded, codePoint);
            } else {
                utf8::append(encoded, codePoint);
            }
            out << encoded;
        }
    }
}

} // namespace

void JsonWriter::newline() {
    out_ << '\n';
    for (std::size_t level = 0; level < filled_.size(); ++level) {
        out_ << "  ";
    }
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!filled_.empty()) {
        out_ << (filled_.back() ? "," : "");
        filled_.back() = true;
        newline();
    }
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    out_ << '{';
    filled_.push_back(false);
    return *this;
}

void JsonWriter::close(char bracket) {
    const bool filled = filled_.back();
    filled_.pop_back();
    if (filled) {
        newline();
    }
    out_ << bracket;
}

JsonWriter& JsonWriter::endObject() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    out_ << '[';
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    out_ << '"';
    writeEscaped(out_, name);
    out_ << "\": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    beforeValue();
    out_ << '"';
    writeEscaped(out_, text);
    out_ << '"';
    return *this;
}

JsonWriter& JsonWriter::number(std::uint64_t value) {
    beforeValue();
    out_ << value;
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    beforeValue();
    out_ << (value ? "true" : "false");
    return *this;
}

void JsonWriter::finish() {
    out_ << '\n';
}

} // namespace korvanta::cli
