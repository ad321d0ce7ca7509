#include "audit/AuditEvent.h"

#include "records/Utf8.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace korvanta {
namespace {

// Stored times outside this range (about 250 years either side of 2001) cannot become a
// Timestamp without overflowing its nanosecond count, so a line holding one is unreadable.
constexpr double kLatestReferenceSeconds = 8.0e9;

// Appends `text` as a JSON string. Bytes that are not UTF-8 are replaced rather than refused:
// recording must not fail on an odd file name.
void appendString(std::string& out, std::string_view text) {
    std::string replaced;
    if (!utf8::isValid(text)) {
        replaced = utf8::toDisplayText(text);
        text = replaced;
    }
    out.push_back('"');
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
        }
    }
    out.append(text.substr(plain));
    out.push_back('"');
}

// The shortest fixed-point text that reads back as the same double, as a standard encoder
// writes a date's seconds; a whole number keeps its ".0" so that it still reads as a
// floating-point number. Every time a Timestamp can hold fits the buffer.
void appendNumber(std::string& out, double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (result.ec != std::errc()) {
        result = std::to_chars(text, text + sizeof text, value);
    }
    const std::string_view written(text, static_cast<std::size_t>(result.ptr - text));
    out += written;
    if (written.find_first_of(".e") == std::string_view::npos) {
        out += ".0";
    }
}

// Reads one line's events straight into the fields, without building a document: loading a
// long log decodes every line, and this is several times faster than a JSON tree per line.
// Returning false from a callback stops the parse as a failure.
class LineReader : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t value) override {
        if (!atField()) {
            return scalar();
        }
        if (field_ == Field::timestamp) {
            seconds_ = static_cast<double>(value);
        } else if (field_ == Field::processID &&
                   value >= std::numeric_limits<std::int32_t>::min() &&
                   value <= std::numeric_limits<std::int32_t>::max()) {
            processID_ = static_cast<std::int32_t>(value);
        } else {
            return false;
        }
        return found();
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (!atField()) {
            return scalar();
        }
        if (field_ == Field::timestamp) {
            seconds_ = static_cast<double>(value);
        } else if (field_ == Field::processID &&
                   value <=
                       static_cast<number_unsigned_t>(std::numeric_limits<std::int32_t>::max())) {
            processID_ = static_cast<std::int32_t>(value);
        } else {
            return false;
        }
        return found();
    }
    bool number_float(number_float_t value, const string_t&) override {
        if (!atField()) {
            return scalar();
        }
        if (field_ != Field::timestamp) {
            return false;
        }
        seconds_ = value;
        return found();
    }
    bool string(string_t& value) override {
        if (!atField()) {
            return scalar();
        }
        switch (field_) {
        case Field::id:
            id_ = Uuid::parse(value);
            return id_.has_value() && found();
        case Field::action:
            action_ = auditActions::parse(value);
            return action_.has_value() && found();
        case Field::subject:
            subject_ = std::move(value);
            return found();
        case Field::detail:
            detail_ = std::move(value);
            return found();
        default:
            return false;
        }
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return depth_ > 0 && open(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            field_ = fieldNamed(name);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    std::optional<AuditEvent> event() {
        if (seen_ != kAllFields || !std::isfinite(seconds_) ||
            std::fabs(seconds_) > kLatestReferenceSeconds) {
            return std::nullopt;
        }
        return AuditEvent{*id_,
                          fromReferenceSeconds(seconds_),
                          *action_,
                          std::move(subject_),
                          std::move(detail_),
                          processID_};
    }

private:
    enum class Field { id, timestamp, action, subject, detail, processID, unknown };
    static constexpr unsigned kAllFields = 0x3F;

    static Field fieldNamed(std::string_view name) {
        static constexpr std::pair<std::string_view, Field> kNames[] = {
            {"id", Field::id},         {"timestamp", Field::timestamp},
            {"action", Field::action}, {"subject", Field::subject},
            {"detail", Field::detail}, {"processID", Field::processID}};
        for (const auto& [text, field] : kNames) {
            if (text == name) {
                return field;
            }
        }
        return Field::unknown;
    }

    // A value of one of the six keys directly inside the top-level object.
    bool atField() const noexcept { return depth_ == 1 && field_ != Field::unknown; }
    // null, true, false, or a value of the wrong kind: only unknown keys may hold them.
    bool scalar() const noexcept { return depth_ > 1 || (depth_ == 1 && field_ == Field::unknown); }
    bool found() noexcept {
        seen_ |= 1u << static_cast<unsigned>(field_);
        return true;
    }
    // The top level must be an object; nested objects and arrays only under unknown keys.
    bool open() noexcept {
        if (depth_ == 1 && field_ != Field::unknown) {
            return false;
        }
        ++depth_;
        return true;
    }
    bool close() noexcept {
        --depth_;
        return true;
    }

    int depth_ = 0;
    Field field_ = Field::unknown;
    unsigned seen_ = 0;
    std::optional<Uuid> id_;
    double seconds_ = 0;
    std::optional<AuditAction> action_;
    std::string subject_;
    std::string detail_;
    std::int32_t processID_ = 0;
};

} // namespace

AuditEvent AuditEvent::make(AuditAction action, std::string subject, std::string detail,
                            std::int32_t processID, Timestamp timestamp) {
    if (!utf8::isValid(subject)) {
        subject = utf8::toDisplayText(subject);
    }
    if (!utf8::isValid(detail)) {
        detail = utf8::toDisplayText(detail);
    }
    return AuditEvent{Uuid::random(),     timestamp,         action,
                      std::move(subject), std::move(detail), processID};
}

// The line is assembled directly rather than through a JSON document: pruning re-encodes
// every kept event, and a document per event made that slower than reading the whole log. The
// bytes are those nlohmann::json writes for the same object (compact, UTF-8 kept, control
// characters escaped), except that the time is the shortest fixed-point text that reads back
// as the same number, where its formatter may write a longer one.
void appendLine(std::string& out, const AuditEvent& event) {
    out += "{\"id\":\"";
    out += event.id.toString();
    out += "\",\"timestamp\":";
    appendNumber(out, referenceSeconds(event.timestamp));
    out += ",\"action\":";
    appendString(out, auditActions::text(event.action));
    out += ",\"subject\":";
    appendString(out, event.subject);
    out += ",\"detail\":";
    appendString(out, event.detail);
    out += ",\"processID\":";
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, event.processID).ptr;
    out.append(digits, end);
    out += "}\n";
}

std::size_t lineSizeHint(const AuditEvent& event) noexcept {
    return 160 + event.subject.size() + event.detail.size();
}

std::string encodeLine(const AuditEvent& event) {
    std::string line;
    line.reserve(lineSizeHint(event));
    appendLine(line, event);
    return line;
}

std::optional<AuditEvent> decodeLine(std::string_view line) {
    LineReader reader;
    if (!nlohmann::json::sax_parse(line.begin(), line.end(), &reader)) {
        return std::nullopt;
    }
    return reader.event();
}

} // namespace korvanta
