#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace korvanta::cli {

// Writes one JSON document straight to a stream, two spaces per level, so that a report of
// any size never exists in memory as a whole. The caller opens and closes containers in a
// well-formed order; inside an object every value follows key().
class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    // Bytes that are not UTF-8 become U+FFFD; quotes, backslashes, controls and the code points
    // a terminal would act on or that hide or reorder text (utf8::needsEscape) are escaped, so
    // the document is safe to print.
    JsonWriter& string(std::string_view text);
    JsonWriter& number(std::uint64_t value);
    JsonWriter& boolean(bool value);
    // Ends the document with a line feed.
    void finish();

private:
    void beforeValue();
    void newline();
    void close(char bracket);

    std::ostream& out_;
    // One entry per open container: whether it already holds an element.
    std::vector<bool> filled_;
    bool afterKey_ = false;
};

} // namespace korvanta::cli
