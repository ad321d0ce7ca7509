#pragma once

#include "audit/AuditEvent.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// The exported activity file: a pretty-printed JSON array with one object per event, in the
// given order, keys sorted (action, detail, id, processID, subject, timestamp) and each on its
// own line, the time as ISO 8601 text in UTC with whole seconds.
std::string exportJson(const std::vector<AuditEvent>& events);

// The same text written event by event, for a log too large to hold: every piece goes to
// `put` in order, and the pieces together are exactly exportJson() of the events added.
class ActivityJsonWriter {
public:
    explicit ActivityJsonWriter(std::function<void(std::string_view)> put) : put_(std::move(put)) {}

    void add(const AuditEvent& event);
    // Closes the array; call once, after the last event.
    void finish();

private:
    std::function<void(std::string_view)> put_;
    bool first_ = true;
};

} // namespace korvanta
