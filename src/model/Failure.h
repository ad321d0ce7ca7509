#pragma once

#include "audit/AuditError.h"

#include <exception>
#include <string>

namespace korvanta {

// The user-facing text of a failure the model shows: an AuditError's fixed description,
// otherwise the exception's message.
inline std::string describeFailure(const std::exception& failure) {
    if (const auto* audit = dynamic_cast<const AuditError*>(&failure)) {
        return audit->description();
    }
    return failure.what();
}

} // namespace korvanta
