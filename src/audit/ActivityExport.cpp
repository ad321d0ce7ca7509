#include "audit/ActivityExport.h"

#include <nlohmann/json.hpp>

namespace korvanta {

void ActivityJsonWriter::add(const AuditEvent& event) {
    // nlohmann::json keeps object keys in a sorted map, which gives the alphabetical order. An
    // array of one event, indented as the whole array is, gives the element's lines.
    const auto array = nlohmann::json::array({{
        {"action", auditActions::text(event.action)},
        {"detail", event.detail},
        {"id", event.id.toString()},
        {"processID", event.processID},
        {"subject", event.subject},
        {"timestamp", iso8601(event.timestamp)},
    }});
    const std::string text = array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Between "[\n" and "\n]".
    const std::string_view element = std::string_view(text).substr(2, text.size() - 4);
    put_(first_ ? "[\n" : ",\n");
    put_(element);
    first_ = false;
}

void ActivityJsonWriter::finish() {
    put_(first_ ? "[]" : "\n]");
}

std::string exportJson(const std::vector<AuditEvent>& events) {
    std::string text;
    ActivityJsonWriter writer([&text](std::string_view piece) { text += piece; });
    for (const AuditEvent& event : events) {
        writer.add(event);
    }
    writer.finish();
    return text;
}

} // namespace korvanta
