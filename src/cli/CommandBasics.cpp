#include "cli/CommandBasics.h"

#include "cli/Cli.h"
#include "records/Utf8.h"

#include <algorithm>
#include <chrono>
#include <ostream>

namespace korvanta::cli {

Timestamp systemNow() {
    return std::chrono::system_clock::now();
}

int commandFailure(const Failure& failure, std::ostream& err) {
    // A failure's text may quote a name or a path, and its reason comes from another program.
    err << "korvanta: " << utf8::toTerminalText(textWithReason(failure)) << "\n";
    return exitFailure;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return result;
}

std::optional<EnvironmentScope> parseScope(std::string_view text) {
    for (const EnvironmentScope scope : scopes::all) {
        if (lowered(scopes::text(scope)) == lowered(text)) {
            return scope;
        }
    }
    return std::nullopt;
}

} // namespace korvanta::cli
