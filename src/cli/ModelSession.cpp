/*
 * Sets up the Qt application and model for one command, and holds helpers for reporting the
 * model's failure and reading scope names.
 */
#include "cli/ModelSession.h"

#include "cli/Cli.h"
#include "records/Utf8.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace korvanta::cli {

// Members are built in declaration order: QCoreApplication refers to argc_ and argv_ for its whole
// life, so they come before it, and the model comes last so that it is destroyed first.
ModelSession::ModelSession(AppEnvironment environment)
    : application_(argc_, argv_), model_(std::move(environment)) {}

int modelFailure(const AppModel& model, std::ostream& err) {
    // A failure's text may quote a name or a path.
    if (model.error()) {
        err << "korvanta: " << utf8::toTerminalText(*model.error()) << "\n";
    } else if (model.auditFailure()) {
        err << "korvanta: " << utf8::toTerminalText(*model.auditFailure()) << "\n";
    } else {
        err << "korvanta: the operation did not finish.\n";
    }
    return exitFailure;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) {
        // Only A to Z change, whatever the locale; bytes of multi-byte characters pass through.
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return result;
}

std::optional<EnvironmentScope> parseScope(std::string_view text) {
    for (const EnvironmentScope scope : scopes::allCases) {
        if (lowered(scopes::rawValue(scope)) == lowered(text)) {
            return scope;
        }
    }
    return std::nullopt;
}

} // namespace korvanta::cli
