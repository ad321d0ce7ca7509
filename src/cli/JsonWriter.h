#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::cli {

// Which code points a JsonWriter writes as escapes. Both read back to the same text.
enum class JsonEscapes {
    // What JSON requires: quotation mark, backslash and the C0 controls.
    standard,
    // Also every code point a terminal would act on or that hides or reorders text
    // (utf8::needsEscape: DEL, C1 controls, bidirectional controls, invisible spaces, fillers
    // and tags), so the document is safe to print. Above U+FFFF the escape is a surrogate pair.
    terminal,
};

// Writes one JSON document to a stream as it is produced, two spaces per level, so that a
// report of any size never exists in memory as a whole. Output is collected in a small buffer
// and handed to the stream in large pieces; finish() or the destructor hands over the rest.
// The caller opens and closes containers in a well-formed order; inside an object every value
// follows key().
class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out, JsonEscapes escapes = JsonEscapes::terminal);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    // Bytes that are not UTF-8 become U+FFFD; quotation marks, backslashes and controls are
    // escaped (\b, \f, \n, \r and \t in their short forms), and with JsonEscapes::terminal also
    // what utf8::needsEscape names.
    JsonWriter& string(std::string_view text);
    JsonWriter& number(std::uint64_t value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    // Ends the document with a line feed and hands everything to the stream.
    void finish();

private:
    void beforeValue();
    void newline();
    void close(char bracket);
    void quoted(std::string_view text);
    void flushIfFull();
    void flush();

    std::ostream& out_;
    JsonEscapes escapes_;
    std::string buffer_;
    // One entry per open container: whether it already holds an element.
    std::vector<bool> filled_;
    bool afterKey_ = false;
};

} // namespace korvanta::cli
