/*
 * Builds the error for a single bad log line, with its number grouped for reading, and turns a
 * failed call's errno into text.
 */
#include "audit/AuditError.h"

#include <system_error>

namespace korvanta {

std::string groupedNumber(std::size_t number) {
    std::string digits = std::to_string(number);
    // Works from the right so that a new comma never shifts positions still to be visited: 1234567
    // becomes 1234,567 at 7, then 1,234,567 at 4, and stops at 1.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

AuditError::AuditError(Kind kind, int error) : kind_(kind) {
    if (error != 0) {
        reason_ = std::generic_category().message(error);
    }
}

AuditError AuditError::unreadableLine(std::size_t line, std::string_view reason) {
    AuditError error(Kind::unreadable);
    error.line_ = line;
    error.message_ = "The activity log has an unreadable line " + groupedNumber(line) + ": " +
                     std::string(reason) +
                     ". Repairing the log moves such lines unchanged into a private file beside "
                     "it.";
    return error;
}

} // namespace korvanta
