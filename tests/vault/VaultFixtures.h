#pragma once

#include "records/GuardError.h"
#include "records/VariableMetadata.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace korvanta::testing {

// Dates that survive the JSON round trip exactly, so stored and listed records compare equal.
inline VariableMetadata variable(std::string name, std::string project,
                                 EnvironmentScope scope = EnvironmentScope::development,
                                 VariableKind kind = VariableKind::secret) {
    return VariableMetadata{Uuid::random(),
                            std::move(name),
                            std::move(project),
                            scope,
                            kind,
                            fromReferenceSeconds(800000000.25),
                            fromReferenceSeconds(800000100.5)};
}

// The GuardError an operation throws, or nothing when it succeeds.
template <typename Operation>
std::optional<GuardError> failureOf(Operation&& operation) {
    try {
        operation();
    } catch (const GuardError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace korvanta::testing

namespace korvanta {

// Failure messages name the error by its fixed description, which never holds a value.
inline void PrintTo(const GuardError& error, std::ostream* out) {
    *out << "GuardError(" << error.description() << ")";
}

} // namespace korvanta
