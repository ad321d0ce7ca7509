#include "audit/ActivityExport.h"

#include <nlohmann/json.hpp>

namespace korvanta {

std::string exportJson(const std::vector<AuditEvent>& events) {
    // nlohmann::json keeps object keys in a sorted map, which gives the alphabetical order.
    auto array = nlohmann::json::array();
    for (const AuditEvent& event : events) {
        array.push_back({
            {"action", auditActions::text(event.action)},
            {"detail", event.detail},
            {"id", event.id.toString()},
            {"processID", event.processID},
            {"subject", event.subject},
            {"timestamp", iso8601(event.timestamp)},
        });
    }
    return array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace korvanta
