#include "services/Failure.h"

namespace korvanta {

Failure failureOf(const std::exception& problem, Failure::Kind kind) {
    if (const auto* carried = dynamic_cast<const FailureError*>(&problem)) {
        return carried->failure();
    }
    return {kind, problem.what()};
}

} // namespace korvanta
