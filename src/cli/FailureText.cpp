/*
 * Builds the one terminal-escaped line a command prints for a failure; an exception is first
 * converted to a Failure, so both overloads share the same format.
 */
#include "cli/FailureText.h"

#include "records/Utf8.h"

#include <ostream>

namespace korvanta::cli {

std::string reasonOf(const std::exception& failure) {
    return utf8::toTerminalText(korvanta::reasonOf(failure));
}

void writeFailure(std::ostream& err, std::string_view whatFailed, const Failure& failure) {
    std::string line = "korvanta: ";
    if (!whatFailed.empty()) {
        line.append(whatFailed).append(": ");
    }
    line += utf8::toTerminalText(textWithReason(failure));
    // A reason that already ends in a full stop does not get a second one.
    if (!line.ends_with('.')) {
        line += '.';
    }
    err << line << "\n";
}

void writeFailure(std::ostream& err, std::string_view whatFailed, const std::exception& failure) {
    writeFailure(err, whatFailed, failureOf(failure, Failure::Kind::other));
}

} // namespace korvanta::cli
