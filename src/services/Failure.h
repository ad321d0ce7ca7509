#pragma once

#include "services/Expected.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace korvanta {

// Why a workflow did not finish: the text the user is shown and, beside it, the system's own
// words for the cause where there are any (errno's text, the keyring's or PAM's message). Never
// holds a value.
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
    // Empty when the failure is ours alone (invalid input, a refused file).
    std::string reason = {};

    bool operator==(const Failure&) const = default;
};

// The failure's text with its reason set into its first sentence, as one line reads them:
// "The audit record could not be saved (No space left on device). The operation may ...".
std::string textWithReason(const Failure& failure);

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

// The system's words for the cause of `problem`, carried by the core's typed errors; empty when
// it has none.
std::string systemReasonOf(const std::exception& problem);

// The failure an exception stands for: a FailureError its own, anything else its reason (and
// the system's) under `kind`.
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
