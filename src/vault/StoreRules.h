#pragma once

#include "records/Secret.h"
#include "records/VariableMetadata.h"

#include <string_view>

namespace korvanta {

// True when `stored` is another variable (different id) with exactly the same name, project
// and scope as `candidate`. The kind takes no part, and text is compared case-sensitively.
inline bool isDuplicate(const VariableMetadata& stored, const VariableMetadata& candidate) {
    return stored.id != candidate.id && stored.name == candidate.name &&
           stored.project == candidate.project && stored.scope == candidate.scope;
}

// Copies a value straight into a Secret's own buffer, so no unwiped temporary is left behind.
inline Secret secretCopy(std::string_view value) {
    Secret secret;
    secret.buffer().assign(value.data(), value.size());
    return secret;
}

} // namespace korvanta
