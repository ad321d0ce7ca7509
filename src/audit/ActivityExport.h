#pragma once

#include "audit/AuditEvent.h"

#include <string>
#include <vector>

namespace korvanta {

// The exported activity file: a pretty-printed JSON array with one object per event, in the
// given order, keys sorted (action, detail, id, processID, subject, timestamp) and each on its
// own line, the time as ISO 8601 text in UTC with whole seconds.
std::string exportJson(const std::vector<AuditEvent>& events);

} // namespace korvanta
