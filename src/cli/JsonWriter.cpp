#include "cli/JsonWriter.h"

#include "records/Utf8.h"

#include <array>
#include <charconv>
#include <ostream>

namespace korvanta::cli {
namespace {

// The buffer goes to the stream once it holds this much.
constexpr std::size_t kFlushSize = 64 * 1024;

// The short escapes JSON has for some characters, or nothing.
std::string_view shortEscape(char32_t codePoint) {
    switch (codePoint) {
    case U'"':
        return "\\\"";
    case U'\\':
        return "\\\\";
    case U'\b':
        return "\\b";
    case U'\f':
        return "\\f";
    case U'\n':
        return "\\n";
    case U'\r':
        return "\\r";
    case U'\t':
        return "\\t";
    default:
        return {};
    }
}

// Bytes that stand for themselves inside a JSON string whichever escapes are chosen: printable
// ASCII other than the quotation mark and the backslash. A table, as strings are most of a
// report's bytes.
constexpr std::array<bool, 256> kPlainAscii = [] {
    std::array<bool, 256> plain{};
    for (unsigned byte = 0x20; byte < 0x7F; ++byte) {
        plain[byte] = byte != '"' && byte != '\\';
    }
    return plain;
}();

// Appends `text` as the inside of a JSON string. Runs of bytes that need nothing are copied as
// they are; everything else is decoded and replaced only where it must be.
void appendEscaped(std::string& out, std::string_view text, JsonEscapes escapes) {
    std::size_t copied = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (kPlainAscii[static_cast<unsigned char>(text[offset])]) {
            ++offset;
            continue;
        }
        const std::size_t start = offset;
        const char32_t codePoint = utf8::decode(text, offset);
        const std::string_view escape = shortEscape(codePoint);
        const bool illFormed =
            codePoint == utf8::kReplacement && text.substr(start, offset - start) != "\xEF\xBF\xBD";
        // Controls, and what would hide or reorder text on a terminal, as \u escapes (a
        // surrogate pair above U+FFFF).
        const bool unicodeEscape =
            codePoint < 0x20 || (escapes == JsonEscapes::terminal && utf8::needsEscape(codePoint));
        if (escape.empty() && !illFormed && !unicodeEscape) {
            continue;
        }
        out.append(text.substr(copied, start - copied));
        if (!escape.empty()) {
            out.append(escape);
        } else if (illFormed) {
            utf8::append(out, utf8::kReplacement);
        } else {
            utf8::appendUnicodeEscape(out, codePoint);
        }
        copied = offset;
    }
    out.append(text.substr(copied));
}

} // namespace

JsonWriter::JsonWriter(std::ostream& out, JsonEscapes escapes) : out_(out), escapes_(escapes) {
    buffer_.reserve(kFlushSize + 4096);
}

JsonWriter::~JsonWriter() {
    flush();
}

void JsonWriter::flush() {
    if (!buffer_.empty()) {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }
}

void JsonWriter::flushIfFull() {
    if (buffer_.size() >= kFlushSize) {
        flush();
    }
}

void JsonWriter::newline() {
    buffer_ += '\n';
    buffer_.append(2 * filled_.size(), ' ');
}

void JsonWriter::beforeValue() {
    flushIfFull();
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!filled_.empty()) {
        if (filled_.back()) {
            buffer_ += ',';
        }
        filled_.back() = true;
        newline();
    }
}

void JsonWriter::quoted(std::string_view text) {
    buffer_ += '"';
    appendEscaped(buffer_, text, escapes_);
    buffer_ += '"';
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    buffer_ += '{';
    filled_.push_back(false);
    return *this;
}

void JsonWriter::close(char bracket) {
    const bool filled = filled_.back();
    filled_.pop_back();
    if (filled) {
        newline();
    }
    buffer_ += bracket;
}

JsonWriter& JsonWriter::endObject() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    buffer_ += '[';
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    quoted(name);
    buffer_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    beforeValue();
    quoted(text);
    return *this;
}

JsonWriter& JsonWriter::number(std::uint64_t value) {
    beforeValue();
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    buffer_.append(digits, end);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    beforeValue();
    buffer_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    beforeValue();
    buffer_ += "null";
    return *this;
}

void JsonWriter::finish() {
    buffer_ += '\n';
    flush();
}

} // namespace korvanta::cli
