#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvanta::cli {

// The settings the window stores (its Settings screen), as the command line reads them: a
// stored value counts only when it is present and of the right type, otherwise the built-in
// default applies, as it does for the window.

// The include and exclude patterns of a scan without pattern options.
struct FilePatterns {
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
};
FilePatterns storedFilePatterns();

// How many days of activity are kept: the stored number, or 7 when it is missing or below 1.
std::int64_t storedRetentionDays();

} // namespace korvanta::cli
