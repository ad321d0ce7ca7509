#pragma once

#include "records/Dates.h"

#include <functional>

namespace korvanta {

// Where a service reads the time; tests pass a fixed one.
using Clock = std::function<Timestamp()>;

} // namespace korvanta
