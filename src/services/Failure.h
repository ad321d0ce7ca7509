#pragma once

#include "services/Expected.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace korvanta {

// Why a workflow did not finish, and the text the user is shown. Never holds a value.
struct Failure {
    enum class Kind {
        // The activity log is unusable or refused a record.
        activityLog,
        // The keyring or the memory store refused, or the input was invalid.
        vault,
        // The system refused who they are.
        authentication,
        // The user cancelled the prompt.
        authenticationCancelled,
        // The program could not be started.
        launch,
        // An exported file could not be written.
        export_,
        // Anything else that ended the workflow.
        other,
    };

    Kind kind;
    std::string text;

    bool operator==(const Failure&) const = default;
};

template <typename T>
using Result = Expected<T, Failure>;

// Carries a failure through code that reports by throwing; failureOf() gives it back unchanged.
class FailureError : public std::exception {
public:
    explicit FailureError(Failure failure) : failure_(std::move(failure)) {}
    const Failure& failure() const noexcept { return failure_; }
    const char* what() const noexcept override { return failure_.text.c_str(); }

private:
    Failure failure_;
};

// An error whose text is a sentence written for the person who reads it, shown as it is (after
// escaping for a terminal). Our own code throws these or plain runtime_errors for such texts.
class ReadableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why `problem` happened, in words for a person: a failure's own text, the fixed description of
// the core's typed errors, the system's words for an error code (after the path, for a
// file-system failure), "not enough memory", or the sentence of one of our own plain
// runtime_errors. Never the text of a library's exception ("basic_string::_M_create"), which
// tells the reader nothing. Not escaped for a terminal.
std::string reasonOf(const std::exception& problem);

// The failure an exception stands for: a FailureError its own, anything else its reason under
// `kind`.
Failure failureOf(const std::exception& problem, Failure::Kind kind);

// Runs `step`, turning what it throws into a failure of `kind`.
template <typename Step>
auto attempt(Failure::Kind kind, Step&& step) -> Result<decltype(step())> {
    try {
        if constexpr (std::is_void_v<decltype(step())>) {
            step();
            return {};
        } else {
            return step();
        }
    } catch (const std::exception& problem) {
        return Unexpected{failureOf(problem, kind)};
    }
}

} // namespace korvanta
