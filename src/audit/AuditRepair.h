#pragma once

#include "records/Dates.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvanta {

// A log's bytes parted into the lines that read as events (and blank ones) and those that do
// not, each kept byte for byte with its line feed, in file order.
struct RepairSplit {
    std::string kept;
    std::string rejected;
    std::size_t count = 0;
};

RepairSplit splitUnreadableLines(std::string_view bytes);

// Creates `audit.rejected-<UTC time>.jsonl` (or, when taken, the same with -2, -3 …) in
// `folder` with mode 0600 and exactly `bytes`, flushed to disk. Raises
// AuditError::Kind::writeFailed, leaving no partial file.
std::filesystem::path writeRejectedLines(const std::filesystem::path& folder, Timestamp now,
                                         std::string_view bytes);

// Every byte of an open file, from its current position. Raises std::system_error.
std::string readWholeFile(int fd);

} // namespace korvanta
