#include "cli/FailureText.h"

#include "audit/AuditError.h"
#include "records/GuardError.h"
#include "records/Utf8.h"

#include <filesystem>
#include <new>
#include <optional>
#include <ostream>
#include <system_error>

namespace korvanta::cli {
namespace {

// The complete user-facing message of a failure type that has one.
std::optional<std::string> ownMessage(const std::exception& failure) {
    if (const auto* guard = dynamic_cast<const GuardError*>(&failure)) {
        return guard->description();
    }
    if (const auto* audit = dynamic_cast<const AuditError*>(&failure)) {
        return std::string(audit->description());
    }
    if (const auto* command = dynamic_cast<const CommandError*>(&failure)) {
        return std::string(command->what());
    }
    return std::nullopt;
}

} // namespace

std::string reasonOf(const std::exception& failure) {
    if (auto message = ownMessage(failure)) {
        return utf8::toTerminalText(*message);
    }
    if (const auto* files = dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
        const std::string reason = files->code().message();
        return files->path1().empty()
                   ? reason
                   : utf8::toTerminalText(files->path1().native()) + ": " + reason;
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
        return system->code().message();
    }
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        return "not enough memory";
    }
    return "an unexpected internal error";
}

void writeFailure(std::ostream& err, std::string_view whatFailed, const std::exception& failure) {
    std::string line = "korvanta: ";
    if (!whatFailed.empty()) {
        line.append(whatFailed).append(": ");
    }
    line += reasonOf(failure);
    if (!line.ends_with('.')) {
        line += '.';
    }
    err << line << "\n";
}

} // namespace korvanta::cli
