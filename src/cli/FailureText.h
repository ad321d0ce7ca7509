#pragma once

#include "services/Failure.h"

#include <exception>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvanta::cli {

// A failure of the command line's own whose text is written for a person and shown as it is.
class CommandError : public ReadableError {
public:
    using ReadableError::ReadableError;
};

// Why `failure` happened, in words for a person and safe for a terminal: the services' reason
// (never a library's internal message).
std::string reasonOf(const std::exception& failure);

// Writes one line to `err`: what failed, then why, with the system's reason where there is one
// ("korvanta: could not record the scan in the activity log: The audit record could not be
// saved (No space left on device). ..."). `whatFailed` is the caller's own text, which may be
// empty; anything it quotes must already be terminal text.
void writeFailure(std::ostream& err, std::string_view whatFailed, const Failure& failure);
void writeFailure(std::ostream& err, std::string_view whatFailed, const std::exception& failure);

} // namespace korvanta::cli
