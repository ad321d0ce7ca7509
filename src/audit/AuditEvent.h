#pragma once

#include "audit/AuditAction.h"
#include "records/Dates.h"
#include "records/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// One recorded thing the application did. It holds names, paths, fixed phrases and process
// identifiers, never a variable's value.
struct AuditEvent {
    Uuid id;
    Timestamp timestamp;
    AuditAction action = AuditAction::sessionStarted;
    std::string subject;
    std::string detail;
    // The launched process for `launched` and `exited`, otherwise this application's own.
    std::int32_t processID = 0;

    // Draws a fresh random id. Bytes that are not UTF-8 (a Linux file name) in the subject or
    // detail become U+FFFD here, so the event in memory is the one the log stores.
    static AuditEvent make(AuditAction action, std::string subject, std::string detail,
                           std::int32_t processID, Timestamp timestamp);

    bool operator==(const AuditEvent&) const = default;
};

// The log's line form: one compact JSON object with the six keys, then a single line feed.
std::string encodeLine(const AuditEvent& event);
// The same line added to the end of `out`, for building a whole log without a copy per line.
void appendLine(std::string& out, const AuditEvent& event);
// At least the size of the event's line unless its text needs escapes: for reserving space.
std::size_t lineSizeHint(const AuditEvent& event) noexcept;

// Reads one line (with or without its line feed). All six keys must be present with the right
// JSON types; the action must be one of the stored action texts, the id a UUID and the process
// identifier an integer in the signed 32-bit range. Other keys are ignored, in any order.
std::optional<AuditEvent> decodeLine(std::string_view line);

} // namespace korvanta
