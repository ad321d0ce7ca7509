/*
 * Turns caught exceptions into the Failure that a workflow returns. failureOf() takes the text
 * from reasonOf() and the cause from systemReasonOf(), unless the exception already carries a
 * Failure, and textWithReason() joins the two halves into one line.
 */
#include "services/Failure.h"

#include "audit/AuditError.h"
#include "records/GuardError.h"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

namespace korvanta {

std::string reasonOf(const std::exception& problem) {
    if (const auto* carried = dynamic_cast<const FailureError*>(&problem)) {
        return carried->failure().text;
    }
    if (const auto* guard = dynamic_cast<const GuardError*>(&problem)) {
        return guard->description();
    }
    if (const auto* audit = dynamic_cast<const AuditError*>(&problem)) {
        return std::string(audit->description());
    }
    // filesystem_error derives from system_error, so it has to be tested first or its path would
    // be lost.
    if (const auto* files = dynamic_cast<const std::filesystem::filesystem_error*>(&problem)) {
        const std::string reason = files->code().message();
        return files->path1().empty() ? reason : files->path1().native() + ": " + reason;
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&problem)) {
        return system->code().message();
    }
    if (dynamic_cast<const std::bad_alloc*>(&problem) != nullptr) {
        return "not enough memory";
    }
    // Our own code throws ReadableErrors and plain runtime_errors with a sentence for the reader;
    // the library's exceptions are of other types and their texts are internal.
    if (dynamic_cast<const ReadableError*>(&problem) != nullptr ||
        typeid(problem) == typeid(std::runtime_error)) {
        // typeid compares the exact type, so a library class derived from runtime_error falls
        // through to the generic sentence, while dynamic_cast also accepts classes derived from
        // ReadableError.
        return problem.what();
    }
    return "an unexpected internal error";
}

std::string systemReasonOf(const std::exception& problem) {
    if (const auto* carried = dynamic_cast<const FailureError*>(&problem)) {
        return carried->failure().reason;
    }
    if (const auto* guard = dynamic_cast<const GuardError*>(&problem)) {
        return guard->reason();
    }
    if (const auto* audit = dynamic_cast<const AuditError*>(&problem)) {
        return audit->reason();
    }
    return {};
}

Failure failureOf(const std::exception& problem, Failure::Kind kind) {
    // A carried failure keeps its own kind; `kind` applies only to exceptions that bring none.
    if (const auto* carried = dynamic_cast<const FailureError*>(&problem)) {
        return carried->failure();
    }
    return {kind, reasonOf(problem), systemReasonOf(problem)};
}

std::string textWithReason(const Failure& failure) {
    if (failure.reason.empty()) {
        return failure.text;
    }
    std::string text = failure.text;
    // Without ". " the text counts as one sentence: "Disk full." has 10 characters, so the reason
    // goes in at 9, before the full stop.
    std::size_t end = text.find(". ");
    if (end == std::string::npos) {
        end = text.ends_with('.') ? text.size() - 1 : text.size();
    }
    text.insert(end, " (" + failure.reason + ")");
    return text;
}

} // namespace korvanta
